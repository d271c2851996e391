#include "app/run.h"

#include <chrono>
#include <exception>

#include "app/globals.h"
#include "app/run_document.h"
#include "inventory/inventory_judge.h"
#include "opengl/opengl_judge.h"
#include "vulkan/vulkan_judge.h"

ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments) {
    std::size_t count = arguments.size();
    if (count == 1) return ReportTarget::DatedFile;
    if (count >= 3 && arguments[2].find(L"-1") != std::wstring::npos) return ReportTarget::DatedFile;
    return ReportTarget::NullDevice;
}

namespace {

// What the stages so far have decided.
struct RunState {
    ResultFlags flags = 0;
    // Set by any stage that did not end normally; kept apart from the mask, which the OpenGL
    // verdict may replace, and added to it at the end.
    bool probeFailed = false;
    std::vector<AdapterInfo> adapters;
    bool hasActiveIntel = false;
    GpuVendor glVendor = GpuVendor::Unknown;
    // Every stage's record and verdict, for the run's document.
    KeptStages kept;
};

enum class Stage { Inventory, OpenGl, Vulkan };

// The tail of a stage whose probe did not end normally: its cause, the stage's closing line,
// and ProbeFailed in place of any bit of the stage.
void abnormalEnd(const wchar_t* stage, const ProbeEnd& end, ReportLines& out, RunState& state) {
    out.print(L"error: The %s probe ended abnormally (%s) !\n", stage, end.cause);
    out.print(L"\n* %s is NOT supported !\n", stage);
    state.probeFailed = true;
}

// The adapter section after the remote-session line: the inventory's own lines (or its
// abnormal end, which leaves the later stages an empty list), the count and the captions.
void inventoryStage(const InventoryOutcome* inventory, ReportLines& out, RunState& state) {
    int activeCount = 0;
    state.adapters.clear();
    if (inventory != nullptr && inventory->end.abnormal) {
        out.print(L"error: The adapter inventory ended abnormally (%s) !\n\n", inventory->end.cause);
        state.probeFailed = true;
        activeCount = -1;
    } else if (inventory != nullptr) {
        InventoryVerdict verdict = judgeInventory(inventory->record);
        out.append(verdict.lines);
        state.kept.inventoryLines = verdict.lines.text();
        activeCount = verdict.activeCount;
        state.adapters = std::move(verdict.adapters);
    }
    out.print(L"%d active video adapters were found.\n", activeCount);
    state.hasActiveIntel = false;
    for (const AdapterInfo& info : state.adapters) {
        if (!info.active) continue;
        out.print(L"caption: %s \n", info.caption);
        if (info.vendor == GpuVendor::Intel) state.hasActiveIntel = true;
    }
}

void openGlStage(GlOutcome gl, const DiagSettings& settings, ReportLines& out, RunState& state) {
    // A probe that did not end normally vouches for nothing, whatever it sent.
    if (gl.end.abnormal) gl.record.complete = false;
    const GlVerdict verdict = judgeOpenGl(gl.record, state.adapters, state.hasActiveIntel, settings);
    out.append(verdict.lines);
    state.glVendor = verdict.vendor;
    state.kept.openGlRan = true;
    state.kept.openGl = gl;
    state.kept.glVerdict = verdict;
    if (gl.end.abnormal) {
        abnormalEnd(L"OpenGL", gl.end, out, state);
    } else {
        // The one place where the OpenGL verdict may replace or clear the whole mask.
        state.flags = applyGlVerdict(state.flags, verdict);
    }
}

void vulkanStage(VulkanOutcome vulkan, const DiagSettings& settings, ReportLines& out, RunState& state) {
    if (vulkan.end.abnormal) vulkan.record.complete = false;
    const VulkanVerdict verdict = judgeVulkan(vulkan.record, state.glVendor, settings, state.adapters);
    out.append(verdict.lines);
    state.kept.vulkanRan = true;
    state.kept.vulkan = vulkan;
    state.kept.vulkanVerdict = verdict;
    if (vulkan.end.abnormal) {
        abnormalEnd(L"Vulkan", vulkan.end, out, state);
    } else {
        state.flags |= verdict.bits;
    }
}

// The verdict and the return value; the final mask goes into state.flags.
void verdictStage(ReportLines& out, RunState& state) {
    if (state.probeFailed) state.flags |= ProbeFailed;
    if ((state.flags & SupportedMask) == 0) {
        out.print(L"\n*** No supported graphics card detected ! ***\n");
    } else {
        out.print(L"\n*** Supported graphics card detected ! ***\n");
    }
    out.print(L"return value: %#x\n", state.flags);
}

// The rest of the report from 'first' on, when that stage ends with 'end' and the later
// stages (those the run has) do not run.
ReportLines tailFrom(Stage first, const ProbeEnd& end, const RunStages& stages, const DiagSettings& settings,
                     RunState& state) {
    ReportLines out;
    const ProbeEnd notRun{true, L"not run"};
    const ProbeEnd* next = &end;
    if (first == Stage::Inventory) {
        InventoryOutcome inventory;
        inventory.end = *next;
        inventoryStage(&inventory, out, state);
        next = &notRun;
    }
    if (first != Stage::Vulkan && stages.openGl) {
        GlOutcome gl;
        gl.end = *next;
        openGlStage(gl, settings, out, state);
        next = &notRun;
    }
    if (stages.vulkan) {
        VulkanOutcome vulkan;
        vulkan.end = *next;
        vulkanStage(vulkan, settings, out, state);
    }
    return out;
}

}  // namespace

ResultFlags runDiagnostic(const RunStages& stages) {
    RunState state;
    const auto started = std::chrono::steady_clock::now();

    const std::vector<std::wstring> arguments = stages.arguments();
    // "--json" as the one argument: the document goes to the caller's standard output too,
    // kept here before the report's redirection replaces it.
    const KeptOutput jsonLine = asksForJsonLine(arguments) ? KeptOutput::keepStandardOutput() : KeptOutput();
    const std::string startedAt = (jsonLine.kept() || chooseReportTarget(arguments) == ReportTarget::DatedFile)
                                      ? localTimestamp()
                                      : std::string();
    const LocalTime time = stages.localTime();
    const std::wstring computer = stages.computerName();
    openReport(chooseReportTarget(arguments), computer, time);

    reportPrint(L"OpenGL and Vulkan test application version: 5.0\n\n");
    if (stages.startProbes) stages.startProbes();

    {
        // The settings record lives until the end of the run; its destruction saves it,
        // after the report has been closed.
        DiagSettings settings(stages.settingsPath());
        settings.load();

        reportPrint(L"Adapters test ...\n\n");
        const bool remoteSession = stages.remoteSession();
        if (remoteSession) {
            reportPrint(L"Remote session detected \n");
            state.flags = RemoteSession;
        }

        // Before each stage: how the run would end should it give no answer, or should the
        // run be stopped while it waits.
        const auto guard = [&](Stage stage) {
            if (!stages.guardStage) return;
            stages.guardStage([&stages, &settings, &state, stage] {
                HungEnd end;
                RunState hung = state;
                const ProbeEnd noAnswer{true, L"no answer within 15 seconds"};
                ReportLines tail = tailFrom(stage, noAnswer, stages, settings, hung);
                verdictStage(tail, hung);
                end.reportTail = narrowReportText(tail.text());
                end.flags = hung.flags;
                RunState stopped = state;
                ReportLines stopTail = tailFrom(stage, ProbeEnd{true, L"run stopped"}, stages, settings, stopped);
                stopped.flags = ProbeFailed;
                stopped.probeFailed = false;
                verdictStage(stopTail, stopped);
                end.stoppedTail = narrowReportText(stopTail.text());
                end.settingsFile = settings.fileAfterSave();
                end.settingsPath = settings.path();
                return end;
            });
        };

        ReportLines lines;
        guard(Stage::Inventory);
        if (stages.inventory) {
            const InventoryOutcome inventory = stages.inventory();
            state.kept.inventoryRan = true;
            state.kept.inventory = inventory;
            inventoryStage(&inventory, lines, state);
        } else {
            inventoryStage(nullptr, lines, state);
        }
        reportPrint(lines);
        AdapterList = state.adapters;

        if (stages.openGl) {
            guard(Stage::OpenGl);
            ReportLines gl;
            openGlStage(stages.openGl(), settings, gl, state);
            reportPrint(gl);
        }
        if (stages.vulkan) {
            guard(Stage::Vulkan);
            ReportLines vulkan;
            vulkanStage(stages.vulkan(), settings, vulkan, state);
            reportPrint(vulkan);
        }

        // A run asked to stop ends with ProbeFailed alone: no stage's bit stands for a run
        // that did not finish.
        if (stages.stopSignal && stages.stopSignal() != 0) {
            state.flags = ProbeFailed;
            state.probeFailed = false;
        }
        ReportLines verdict;
        verdictStage(verdict, state);
        reportPrint(verdict);

        // The document, beside the report file (whenever there is one) and on the kept output.
        // Like a report line that can't be written, a document that can't be made is missing
        // and changes nothing else.
        const std::optional<ReportFileNames> reportNames = openReportFileNames();
        if (reportNames || jsonLine.kept()) try {
            RunDocumentInput document;
            document.computer = computer;
            document.startedAt = startedAt;
            document.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
            document.remoteSession = remoteSession;
            document.flags = state.flags;
            document.settings = snapshotSettings(settings);
            document.adapters = state.adapters;
            document.stages = std::move(state.kept);
            const std::string text = dumpJson(buildRunDocument(document));
            if (reportNames) writeFileWhole(documentFileName(reportNames->dated), text);
            if (jsonLine.kept()) jsonLine.write(text + "\n");
        } catch (const std::exception&) {
        }
        closeReport();
    }
    return state.flags;
}
