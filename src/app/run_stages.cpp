#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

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

// The probe processes of one run, and how the run would end should a stage that collects in
// the run's own process give no answer.
struct Probes {
    std::unique_ptr<ProbeGroup> group;
    std::array<bool, ProbeKindCount> started{};
    std::function<HungEnd()> renderHungEnd;
    // The stages that collect in the run's own process share the probes' time limit, from
    // the start of the first, as workers started together would.
    std::optional<std::chrono::steady_clock::time_point> inProcessDeadline;
};

// The record a probe process sent last, and how the process ended. A message that does not
// decode whole counts as no message.
template <class Outcome, class Decode>
Outcome outcomeOf(Probes& probes, ProbeKind kind, Decode decode, bool (*complete)(const Outcome&)) {
    const ProbeResult result = probes.group->finish(kind);
    Outcome outcome;
    bool decoded = false;
    if (result.lastMessage) {
        WireReader in(*result.lastMessage);
        decoded = decode(in, outcome.record);
        if (!decoded) outcome.record = {};
    }
    outcome.end = probeEndOf(result.exit, decoded && complete(outcome));
    return outcome;
}

// A stage whose worker could not be started collects here, in the run's own process, under
// the watchdog that ends the run should it give no answer.
template <class Collect>
auto collectInProcess(Probes& probes, Collect collect) {
    const auto now = std::chrono::steady_clock::now();
    if (!probes.inProcessDeadline) probes.inProcessDeadline = now + ProbeTimeLimit;
    const auto left = std::chrono::ceil<std::chrono::seconds>(*probes.inProcessDeadline - now);
    armInProcessWatchdog(probes.renderHungEnd ? probes.renderHungEnd() : HungEnd{},
                         std::max(left, std::chrono::seconds{1}));
    auto outcome = collect();
    disarmInProcessWatchdog();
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
    workers[ProbeKind::Inventory] = [](const ProbeSend& send) {
        sender<InventoryRecord>(send, encodeInventoryRecord)(collectInventory());
    };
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
        // From the run's main thread: a worker's tie to the run follows the thread that
        // started it.
        probes->group = makeProbeGroup();
        for (ProbeKind kind : {ProbeKind::Inventory, ProbeKind::OpenGl, ProbeKind::Vulkan}) {
            probes->started[static_cast<std::size_t>(kind)] = probes->group->start(kind);
        }
    };
    stages.guardStage = [probes](const std::function<HungEnd()>& render) { probes->renderHungEnd = render; };
    stages.stopSignal = runStopSignal;
    stages.inventory = [probes] {
        if (!probes->started[static_cast<std::size_t>(ProbeKind::Inventory)]) {
            return collectInProcess(*probes, [] { return InventoryOutcome{collectInventory(), {}}; });
        }
        // An inventory record is whole once it decodes.
        return outcomeOf<InventoryOutcome>(*probes, ProbeKind::Inventory, decodeInventoryRecord,
                                           +[](const InventoryOutcome&) { return true; });
    };
    stages.openGl = [probes] {
        if (!probes->started[static_cast<std::size_t>(ProbeKind::OpenGl)]) {
            return collectInProcess(*probes, [] { return GlOutcome{collectOpenGl(), {}}; });
        }
        return outcomeOf<GlOutcome>(*probes, ProbeKind::OpenGl, decodeGlRecord,
                                    +[](const GlOutcome& o) { return o.record.complete; });
    };
    stages.vulkan = [probes] {
        if (!probes->started[static_cast<std::size_t>(ProbeKind::Vulkan)]) {
            return collectInProcess(*probes, [] {
                return VulkanOutcome{collectVulkan(VulkanLoader, EnabledExtensionList), {}};
            });
        }
        return outcomeOf<VulkanOutcome>(*probes, ProbeKind::Vulkan, decodeVulkanRecord,
                                        +[](const VulkanOutcome& o) { return o.record.complete; });
    };
    return stages;
}
