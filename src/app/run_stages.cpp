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
#include "inventory/inventory_record.h"
#include "opengl/opengl_collect.h"
#include "vulkan/vulkan_collect.h"

namespace {

// The probe processes of one run.
struct Probes {
    ProbeScheduler scheduler{makeProbeSystem()};
    // The stages that collect in the run's own process share the probes' time limit, from
    // the start of the first, as workers started together would.
    std::optional<std::chrono::steady_clock::time_point> inProcessDeadline;
};

// A stage: its record and how its collector ended, from the last message of its stream that
// decodes whole, the stream of its worker or, when none could be started (the scheduler has
// none to end), of the collector run here, in the run's own process, as a worker that exits
// with 0, under the watchdog that ends the run should it give no answer.
template <typename Record>
auto stage(std::shared_ptr<Probes> probes, ProbeKind kind, bool (*decode)(WireReader&, Record&)) {
    return [probes, kind, decode](Record& record, const std::function<HungEnd()>& hungEnd) {
        std::string output;
        ProbeEnd end = probes->scheduler.finish(kind, output);
        if (!end.abnormal()) {
            const auto now = std::chrono::steady_clock::now();
            if (!probes->inProcessDeadline) probes->inProcessDeadline = now + ProbeTimeLimit;
            const auto left = std::chrono::ceil<std::chrono::seconds>(*probes->inProcessDeadline - now);
            armInProcessWatchdog(hungEnd(), std::max(left, std::chrono::seconds{1}));
            runProbeCollector(kind, [&output](std::string_view bytes) { output += bytes; });
            disarmInProcessWatchdog();
            end = {ProbeEnd::How::Exited, 0};
        }
        bool whole = false;
        if (const std::optional<std::string> message = lastWholeMessage(output)) {
            WireReader in(*message);
            whole = decode(in, record);
            if (!whole) record = {};
        }
        // A collector ends normally only with a whole record (a worker that exits with 0
        // after it); an inventory record is whole once it decodes, since it is sent once, whole.
        if constexpr (requires { record.complete; }) whole = whole && record.complete;
        if (end == ProbeEnd{ProbeEnd::How::Exited, 0} && whole) end = {};
        return end;
    };
}

}  // namespace

void runProbeCollector(ProbeKind kind, const std::function<void(std::string_view bytes)>& write) {
    // Started: the run's clock for this probe runs from here.
    write(frameMessage({}));
    const auto send = [&write](const auto& record, auto encode) {
        WireWriter out;
        encode(record, out);
        write(frameMessage(out.bytes()));
    };
    // Each collector streams the record as it grows, then the whole record it returns.
    const auto gl = [&send](const GlRecord& record) { send(record, encodeGlRecord); };
    const auto vulkan = [&send](const VulkanRecord& record) { send(record, encodeVulkanRecord); };
    switch (kind) {
        case ProbeKind::Inventory: send(collectInventory(), encodeInventoryRecord); break;
        case ProbeKind::OpenGl: gl(collectOpenGl(gl)); break;
        case ProbeKind::Vulkan: vulkan(collectVulkan(VulkanLoader, EnabledExtensionList, vulkan)); break;
    }
}

RunStages platformRunStages(std::vector<std::wstring> arguments) {
    auto probes = std::make_shared<Probes>();
    RunStages stages;
    stages.arguments = [arguments = std::move(arguments)] { return arguments; };
    stages.computerName = readComputerName;
    stages.remoteSession = isRemoteSession;
    stages.settingsPath = [] { return settingsPathFor(executablePath(), SettingsPathCapacity); };
    stages.startProbes = [probes] {
        // From the run's main thread: a worker's tie to the run follows the thread that
        // started it.
        for (ProbeKind kind : {ProbeKind::Inventory, ProbeKind::OpenGl, ProbeKind::Vulkan}) {
            probes->scheduler.start(kind);
        }
    };
    stages.stopSignal = runStopSignal;
    stages.inventory = stage(probes, ProbeKind::Inventory, decodeInventoryRecord);
    stages.openGl = stage(probes, ProbeKind::OpenGl, decodeGlRecord);
    stages.vulkan = stage(probes, ProbeKind::Vulkan, decodeVulkanRecord);
    return stages;
}
