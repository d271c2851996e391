#include "app/platform.h"
#include "app/run.h"

RunStages platformRunStages(void* instance) {
    (void)instance;
    RunStages stages;
    stages.arguments = commandLineArguments;
    stages.localTime = readLocalTime;
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath()); };
    return stages;
}
