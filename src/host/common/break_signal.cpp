#include "host/common/break_signal.h"

#include <csignal>

namespace host {
namespace {

volatile std::sig_atomic_t interrupted = 0;
void (*previous_handler)(int) = SIG_DFL;

void OnInterrupt(int) {
  interrupted = 1;
  // Some C libraries give a signal back to its default on delivery.
  std::signal(SIGINT, OnInterrupt);
}

}  // namespace

BreakSignal::BreakSignal() {
  interrupted = 0;
  previous_handler = std::signal(SIGINT, OnInterrupt);
}

BreakSignal::~BreakSignal() { std::signal(SIGINT, previous_handler); }

bool BreakSignal::PassTo(pc::Keyboard& keyboard) {
  if (!interrupted) return false;
  interrupted = 0;
  keyboard.Break();
  return true;
}

}  // namespace host
