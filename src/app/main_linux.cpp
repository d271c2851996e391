#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"

int main(int argc, char** argv) {
    runProbeWorkerIfAsked(platformProbeWorkers());
    installLastResort();
    setProcessArguments(argc, argv);
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
