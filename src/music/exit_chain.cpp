// The exit-handler chain: the kit's closing procedures run when the program
// ends, by whatever way, last registered first; then the program-end handler
// that was in place before the chain goes on with the program's end.
#include "music/music.h"
#include "pc/pc.h"

namespace {
constexpr uint8_t kCapacity = 4;  // the kit registers two, three at most

pc::ExitProcedure SavedExitProc;
pc::ExitProcedure Procedures[kCapacity];
uint8_t ProcedureCount;

void RunExitHandlers() {
  while (ProcedureCount > 0) {
    --ProcedureCount;
    Procedures[ProcedureCount]();
  }
  pc::SetExitProc(SavedExitProc);
}
}  // namespace

void InstallExitHandlers() {
  SavedExitProc = pc::ExitProc();
  ProcedureCount = 0;
  pc::SetExitProc(RunExitHandlers);
}

void RegisterExitHandler(void (*procedure)()) {
  if (ProcedureCount < kCapacity) Procedures[ProcedureCount++] = procedure;
}
