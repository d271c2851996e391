#include "app/platform.h"
#include "app/run.h"
#include "common/system.h"
#include "inventory/video_controllers.h"
#include "opengl/opengl_probe.h"
#include "vulkan/vulkan_instance.h"

RunStages platformRunStages() {
    RunStages stages;
    stages.arguments = commandLineArguments;
    stages.localTime = readLocalTime;
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath()); };
    stages.queryControllers = [] { return queryVideoControllers(); };
    stages.openGl = [] { return GlOutcome{collectOpenGl(), {}}; };
    stages.checkVulkan = [](GpuVendor gl, const DiagSettings& s) { return checkVulkan(gl, s); };
    return stages;
}
