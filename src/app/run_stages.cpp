#include <memory>

#include "app/globals.h"
#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"
#include "common/system.h"
#include "common/wire.h"
#include "inventory/inventory.h"
#include "opengl/opengl_probe.h"
#include "vulkan/vulkan_collect.h"
#include "vulkan/vulkan_instance.h"

namespace {

// The probe processes of one run, started together and finished in the report's order.
struct Probes {
    std::unique_ptr<ProbeProcess> openGl;
    std::unique_ptr<ProbeProcess> vulkan;
};

// The record a probe process sent last, and how the process ended. A message that does not
// decode whole counts as no message.
template <class Outcome, class Decode>
Outcome outcomeOf(std::unique_ptr<ProbeProcess>& process, Decode decode) {
    const ProbeResult result = process->finish();
    process.reset();
    Outcome outcome;
    if (result.lastMessage) {
        WireReader in(*result.lastMessage);
        if (!decode(in, outcome.record)) outcome.record = {};
    }
    outcome.end = probeEndOf(result.exit, outcome.record.complete);
    return outcome;
}

template <class Record, class Encode>
auto sender(const ProbeSend& send, Encode encode) {
    return [&send, encode](const Record& record) {
        WireWriter out;
        encode(record, out);
        send(out.bytes());
    };
}

}  // namespace

ProbeWorkers platformProbeWorkers() {
    ProbeWorkers workers;
    // Each worker streams the record as it grows, then the whole record it returns.
    workers[ProbeKind::OpenGl] = [](const ProbeSend& send) {
        const auto progress = sender<GlRecord>(send, encodeGlRecord);
        progress(collectOpenGl(progress));
    };
    workers[ProbeKind::Vulkan] = [](const ProbeSend& send) {
        const auto progress = sender<VulkanRecord>(send, encodeVulkanRecord);
        progress(collectVulkan(VulkanLoader, EnabledExtensionList, progress));
    };
    return workers;
}

RunStages platformRunStages() {
    auto probes = std::make_shared<Probes>();
    RunStages stages;
    stages.arguments = commandLineArguments;
    stages.localTime = readLocalTime;
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath(), SettingsPathCapacity); };
    stages.startProbes = [probes] {
        probes->openGl = startProbeProcess(ProbeKind::OpenGl);
        probes->vulkan = startProbeProcess(ProbeKind::Vulkan);
    };
    stages.queryControllers = [] {
        const InventoryVerdict v = judgeInventory(collectInventory());
        reportPrint(v.lines);
        AdapterList = v.adapters;
        return v.activeCount;
    };
    // A probe that could not be started runs here, in the run's own process.
    stages.openGl = [probes] {
        if (!probes->openGl) return GlOutcome{collectOpenGl(), {}};
        return outcomeOf<GlOutcome>(probes->openGl, decodeGlRecord);
    };
    stages.vulkan = [probes] {
        if (!probes->vulkan) return VulkanOutcome{collectVulkan(VulkanLoader, EnabledExtensionList), {}};
        return outcomeOf<VulkanOutcome>(probes->vulkan, decodeVulkanRecord);
    };
    return stages;
}
