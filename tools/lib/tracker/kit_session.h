// The kit's reader, player and mixer need a machine to run on: its memory
// and its files. A tool makes one on the headless backend for its whole run.
#pragma once

#include "host/headless/headless.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace protracker {

struct KitSession {
  static pc::MachineConfig Config() {
    pc::MachineConfig config;
    config.command_line = "C:\\>TOOL";
    config.program_path = "/nonexistent/TOOL";
    return config;
  }
  KitSession() : machine(Config(), backend) { pc::Install(&machine); }
  ~KitSession() { pc::Install(nullptr); }
  host::HeadlessBackend backend;
  pc::Machine machine;
};

}  // namespace protracker
