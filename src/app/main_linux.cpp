#include "app/platform.h"
#include "app/run.h"

int main(int argc, char** argv) {
    setProcessArguments(argc, argv);
    return static_cast<int>(runDiagnostic(platformRunStages()));
}
