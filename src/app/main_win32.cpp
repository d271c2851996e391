#include <windows.h>

#include "app/platform.h"
#include "app/run.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
