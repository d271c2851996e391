#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"

namespace {
// The stop handlers go in before anything else of the process runs: before the libraries'
// own start-up code, the program's static objects and main, so that a request to stop that
// comes while the run starts is answered like any later one.
void installStopHandlersFirst(int, char**, char**) { installStopHandlers(); }
}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const stopHandlersFirst)(int, char**, char**) =
    installStopHandlersFirst;

int main(int argc, char** argv) {
    runProbeWorkerIfAsked();
    installLastResort();
    setProcessArguments(argc, argv);
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
