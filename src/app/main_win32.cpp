// The Windows entry point, and the request for the high-performance GPU.
//
// On a laptop with an integrated and a discrete GPU, NVIDIA's Optimus driver and AMD's
// switchable-graphics driver give a program the integrated GPU unless its executable exports
// these two values set to 1. The games this diagnostic vouches for export them, so the
// diagnostic must judge the GPU they get: without the request its OpenGL probe would see the
// integrated adapter and refuse a machine the game runs well on. The drivers read the
// executable's own export table, so the values live in tervask.exe itself; the probe
// processes are the same executable and make the same request.

#include <windows.h>
#include <shellapi.h>

#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"

extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) DWORD AmdPowerXpressRequestHighPerformance = 1;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    runProbeWorkerIfAsked();
    installLastResort();
    // The process arguments, program included, split by the system's standard rule.
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (argv != nullptr) arguments.assign(argv, argv + count);
    LocalFree(argv);
    return static_cast<int>(runDiagnostic(platformRunStages(std::move(arguments))));
}
