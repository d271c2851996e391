#include <windows.h>

#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    runProbeWorkerIfAsked();
    installLastResort();
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
