#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/globals.h"
#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"
#include "common/system.h"
#include "common/wire.h"
#include "inventory/inventory_collect.h"
#include "opengl/opengl_collect.h"
#include "vulkan/vulkan_collect.h"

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

// The probes, one row each: the kind, the record, its encoding and when it is whole, and the
// collector, which hands on every state of its record to 'progress' where it can. The run
// and the worker both take a probe's parts from its row.
template <typename Record>
using Progress = std::function<void(const Record&)>;

// The parts every row names: the kind, the record and its encoding.
template <ProbeKind Kind, typename RecordType, auto Encode, auto Decode>
struct ProbeRow {
    static constexpr ProbeKind kind = Kind;
    using Record = RecordType;
    static constexpr auto encode = Encode;
    static constexpr auto decode = Decode;
};

struct InventoryProbe : ProbeRow<ProbeKind::Inventory, InventoryRecord, encodeInventoryRecord, decodeInventoryRecord> {
    // An inventory record is whole once it decodes; it is sent once, whole.
    static bool whole(const Record&) { return true; }
    static Record collect(const Progress<Record>&) { return collectInventory(); }
};

struct OpenGlProbe : ProbeRow<ProbeKind::OpenGl, GlRecord, encodeGlRecord, decodeGlRecord> {
    static bool whole(const Record& record) { return record.complete; }
    static Record collect(const Progress<Record>& progress) { return collectOpenGl(progress); }
};

struct VulkanProbe : ProbeRow<ProbeKind::Vulkan, VulkanRecord, encodeVulkanRecord, decodeVulkanRecord> {
    static bool whole(const Record& record) { return record.complete; }
    static Record collect(const Progress<Record>& progress) {
        return collectVulkan(VulkanLoader, EnabledExtensionList, progress);
    }
};

// Calls 'each' with every probe's row, in the order the run starts them.
template <typename Each>
void forEachProbe(Each&& each) {
    each(InventoryProbe{});
    each(OpenGlProbe{});
    each(VulkanProbe{});
}

// The record a probe process sent last, and how the process ended. A message that does not
// decode whole counts as no message.
template <typename Probe>
ProbeOutcome<typename Probe::Record> outcomeOf(Probes& probes) {
    const ProbeResult result = probes.group->finish(Probe::kind);
    ProbeOutcome<typename Probe::Record> outcome;
    bool decoded = false;
    if (result.lastMessage) {
        WireReader in(*result.lastMessage);
        decoded = Probe::decode(in, outcome.record);
        if (!decoded) outcome.record = {};
    }
    outcome.end = probeEndOf(result.exit, decoded && Probe::whole(outcome.record));
    return outcome;
}

// A stage whose worker could not be started collects here, in the run's own process, under
// the watchdog that ends the run should it give no answer.
template <typename Probe>
ProbeOutcome<typename Probe::Record> collectInProcess(Probes& probes) {
    const auto now = std::chrono::steady_clock::now();
    if (!probes.inProcessDeadline) probes.inProcessDeadline = now + ProbeTimeLimit;
    const auto left = std::chrono::ceil<std::chrono::seconds>(*probes.inProcessDeadline - now);
    armInProcessWatchdog(probes.renderHungEnd ? probes.renderHungEnd() : HungEnd{},
                         std::max(left, std::chrono::seconds{1}));
    ProbeOutcome<typename Probe::Record> outcome{Probe::collect({}), {}};
    disarmInProcessWatchdog();
    return outcome;
}

// A stage's record: from its worker, or collected here when no worker could be started.
template <typename Probe>
ProbeOutcome<typename Probe::Record> stageOutcome(Probes& probes) {
    if (!probes.started[static_cast<std::size_t>(Probe::kind)]) return collectInProcess<Probe>(probes);
    return outcomeOf<Probe>(probes);
}

}  // namespace

ProbeWorkers platformProbeWorkers() {
    ProbeWorkers workers;
    forEachProbe([&workers]<typename Probe>(Probe) {
        // Each worker streams the record as it grows, then the whole record it returns.
        workers[Probe::kind] = [](const ProbeSend& send) {
            const auto progress = [&send](const typename Probe::Record& record) {
                WireWriter out;
                Probe::encode(record, out);
                send(out.bytes());
            };
            progress(Probe::collect(progress));
        };
    });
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
        forEachProbe([&probes]<typename Probe>(Probe) {
            probes->started[static_cast<std::size_t>(Probe::kind)] = probes->group->start(Probe::kind);
        });
    };
    stages.guardStage = [probes](const std::function<HungEnd()>& render) { probes->renderHungEnd = render; };
    stages.stopSignal = runStopSignal;
    stages.inventory = [probes] { return stageOutcome<InventoryProbe>(*probes); };
    stages.openGl = [probes] { return stageOutcome<OpenGlProbe>(*probes); };
    stages.vulkan = [probes] { return stageOutcome<VulkanProbe>(*probes); };
    return stages;
}
