#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"

__attribute__((section(".preinit_array"), used)) static void (*const stopHandlersFirst)(int, char**, char**) =
    installStopHandlers;

int main(int argc, char** argv) {
    runProbeWorkerIfAsked();
    installLastResort();
    setProcessArguments(argc, argv);
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
