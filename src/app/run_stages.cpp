#include <memory>

#include "app/platform.h"
#include "app/probe_process.h"
#include "app/run.h"
#include "common/system.h"
#include "common/wire.h"
#include "inventory/inventory.h"
#include "opengl/opengl_probe.h"
#include "vulkan/vulkan_instance.h"

namespace {

// The probe processes of one run, started together and finished in the report's order.
struct Probes {
    std::unique_ptr<ProbeProcess> openGl;
};

GlOutcome openGlOutcome(Probes& probes) {
    if (!probes.openGl) return GlOutcome{collectOpenGl(), {}};
    const ProbeResult result = probes.openGl->finish();
    probes.openGl.reset();
    GlOutcome outcome;
    if (result.lastMessage) {
        WireReader in(*result.lastMessage);
        if (!decodeGlRecord(in, outcome.record)) outcome.record = GlRecord{};
    }
    outcome.end = probeEndOf(result.exit, outcome.record.complete);
    return outcome;
}

}  // namespace

ProbeWorkers platformProbeWorkers() {
    ProbeWorkers workers;
    workers[ProbeKind::OpenGl] = [](const ProbeSend& send) {
        collectOpenGl([&send](const GlRecord& record) {
            WireWriter out;
            encodeGlRecord(record, out);
            send(out.bytes());
        });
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
    stages.settingsPath = [] { return settingsPathFor(executablePath()); };
    stages.startProbes = [probes] { probes->openGl = startProbeProcess(ProbeKind::OpenGl); };
    stages.queryControllers = [] {
        const InventoryVerdict v = judgeInventory(collectInventory());
        reportPrint(v.lines);
        AdapterList = v.adapters;
        return v.activeCount;
    };
    stages.openGl = [probes] { return openGlOutcome(*probes); };
    stages.checkVulkan = [](GpuVendor gl, const DiagSettings& s) { return checkVulkan(gl, s); };
    return stages;
}
