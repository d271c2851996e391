#include "app/platform.h"
#include "common/system.h"
#include "app/run.h"
#include "inventory/video_controllers.h"
#include "vulkan/vulkan_instance.h"
#include "opengl/opengl_probe.h"

RunStages platformRunStages(void* instance) {
    RunStages stages;
    stages.arguments = commandLineArguments;
    stages.localTime = readLocalTime;
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath(), SettingsPathCapacity); };
    stages.queryControllers = [] { return queryVideoControllers(); };
    stages.probeOpenGl = [instance](bool intel, const DiagSettings& s, ResultFlags& f) { return probeOpenGl(instance, intel, s, f); };
    stages.checkVulkan = [](GpuVendor gl, const DiagSettings& s) { return checkVulkan(gl, s); };
    return stages;
}
