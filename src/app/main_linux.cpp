/*
 * Turns the process into a probe worker when it was started as one, before anything else in main;
 * otherwise widens the arguments and runs the diagnostic.
 */
#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"
#include "common/text.h"

__attribute__((section(".preinit_array"), used)) static void (*const stopHandlersFirst)(int, char**, char**) =
    installStopHandlers;

int main(int argc, char** argv) {
    runProbeWorkerIfAsked();
    installLastResort();
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8ToWide(argv[i]));
    return static_cast<int>(runDiagnostic(platformRunStages(std::move(arguments))));
}
