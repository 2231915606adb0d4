// A machine on the headless backend's virtual clock, installed for pc.h, for
// tests that run the program's procedures and read back what a user would see.
#pragma once

#include <functional>
#include <string>

#include "host/headless/headless.h"
#include "pc/machine.h"

struct TestMachine {
  explicit TestMachine(pc::MachineConfig config = DefaultConfig(), std::string record_dir = "")
      : backend(std::move(record_dir)), machine(config, backend) {
    pc::Install(&machine);
  }
  ~TestMachine() { pc::Install(nullptr); }

  static pc::MachineConfig DefaultConfig() {
    pc::MachineConfig config;
    config.command_line = "C:\\INTRO>BBSINTRO";
    config.program_path = "/nonexistent/BBSINTRO";
    return config;
  }

  // Runs `body` as the program: returns its exit code (0 when it just returns).
  int Run(std::function<void()> body) {
    Body() = std::move(body);
    return machine.Run(+[] { Body()(); });
  }

  void Type(pc::KeyStroke key) { machine.keyboard.Type(key); }
  int64_t Now() { return machine.Now(); }
  uint64_t frames() const { return machine.frames_shown(); }

  host::HeadlessBackend backend;
  pc::Machine machine;

 private:
  static std::function<void()>& Body() {
    static std::function<void()> body;
    return body;
  }
};
