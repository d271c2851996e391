#include "app/platform.h"
#include "common/system.h"
#include "app/run.h"
#include "inventory/video_controllers.h"
#include "vulkan/vulkan_collect.h"
#include "vulkan/vulkan_judge.h"
#include "opengl/opengl_probe.h"

RunStages platformRunStages(void* instance) {
    RunStages stages;
    stages.arguments = commandLineArguments;
    stages.localTime = readLocalTime;
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath()); };
    stages.queryControllers = [] { return queryVideoControllers(); };
    stages.probeOpenGl = [instance](bool intel, const DiagSettings& s, ResultFlags& f) { return probeOpenGl(instance, intel, s, f); };
    stages.checkVulkan = [](GpuVendor gl, const DiagSettings& s) {
        const VulkanRecord r = collectVulkan(VulkanLoader);
        const StageVerdict v = judgeVulkan(r, gl, s, AdapterList);
        reportPrint(v.lines);
        return v.bits;
    };
    return stages;
}
