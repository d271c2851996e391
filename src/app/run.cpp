#include "app/run.h"

#include <chrono>
#include <exception>

#include "app/globals.h"
#include "app/run_document.h"
#include "common/system.h"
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
    // Every stage that did not end normally is in run.probeFailures: kept apart from the
    // mask, which the OpenGL verdict may replace, and added to it at the end.
    RunRecord run;
};

enum class Stage { Inventory, OpenGl, Vulkan };

// The tail of a stage whose probe did not end normally: its cause, the stage's closing line,
// and ProbeFailed in place of any bit of the stage.
void abnormalEnd(const wchar_t* stage, const char* key, const ProbeEnd& end, ReportLines& out, RunState& state) {
    out.print(L"error: The %s probe ended abnormally (%s) !\n", stage, end.cause);
    out.print(L"\n* %s is NOT supported !\n", stage);
    state.run.probeFailures.push_back({key, end.cause});
}

// The adapter section after the remote-session line: the inventory's own lines (or its
// abnormal end, which leaves the later stages an empty list), the count and the captions.
// The adapters and hasActiveIntel go into the run's facts, once. Returns the count.
int inventoryStage(const InventoryOutcome* inventory, ReportLines& out, RunState& state) {
    StageRun<InventoryRecord, InventoryVerdict>& stage = state.run.inventory;
    int activeCount = 0;
    if (inventory != nullptr) {
        stage.ran = true;
        stage.record = inventory->record;
        stage.end = inventory->end;
    }
    if (inventory != nullptr && inventory->end.abnormal) {
        out.print(L"error: The adapter inventory ended abnormally (%s) !\n\n", inventory->end.cause);
        state.run.probeFailures.push_back({"inventory", inventory->end.cause});
        stage.verdict = InventoryVerdict{};
        activeCount = -1;
    } else if (inventory != nullptr) {
        stage.verdict = judgeInventory(stage.record);
        out.append(renderInventory(stage.record, stage.verdict));
        activeCount = stage.verdict.activeCount;
    }
    RunFacts& facts = state.run.facts;
    facts.adapters = stage.verdict.adapters;
    facts.hasActiveIntel = hasActiveIntelAdapter(facts.adapters);
    out.print(L"%d active video adapters were found.\n", activeCount);
    for (const AdapterInfo& info : facts.adapters) {
        if (info.active) out.print(L"caption: %s \n", info.caption);
    }
    return activeCount;
}

// The inventory stage of the run itself: the section above, and AdapterList filled from the
// inventory's verdict, here and nowhere else. Returns the number of active adapters.
int queryVideoControllers(const InventoryOutcome* inventory, ReportLines& out, RunState& state) {
    const int activeCount = inventoryStage(inventory, out, state);
    AdapterList = state.run.facts.adapters;
    return activeCount;
}

void openGlStage(GlOutcome gl, ReportLines& out, RunState& state) {
    StageRun<GlRecord, GlVerdict>& stage = state.run.openGl;
    // A probe that did not end normally vouches for nothing, whatever it sent.
    if (gl.end.abnormal) gl.record.complete = false;
    stage.ran = true;
    stage.record = std::move(gl.record);
    stage.end = gl.end;
    stage.verdict = judgeOpenGl(stage.record, state.run.facts);
    out.append(renderOpenGl(stage.record, stage.verdict, state.run.facts));
    state.run.facts.glVendor = stage.verdict.vendor;
    if (stage.end.abnormal) {
        abnormalEnd(L"OpenGL", "opengl", stage.end, out, state);
    } else {
        // The one place where the OpenGL verdict may replace or clear the whole mask.
        state.flags = applyGlVerdict(state.flags, stage.verdict);
    }
}

void vulkanStage(VulkanOutcome vulkan, ReportLines& out, RunState& state) {
    StageRun<VulkanRecord, VulkanVerdict>& stage = state.run.vulkan;
    if (vulkan.end.abnormal) vulkan.record.complete = false;
    stage.ran = true;
    stage.record = std::move(vulkan.record);
    stage.end = vulkan.end;
    stage.verdict = judgeVulkan(stage.record, state.run.facts);
    out.append(renderVulkan(stage.record, stage.verdict));
    if (stage.end.abnormal) {
        abnormalEnd(L"Vulkan", "vulkan", stage.end, out, state);
    } else {
        state.flags |= stage.verdict.bits;
    }
}

// The verdict and the return value; the final mask goes into state.flags.
void verdictStage(ReportLines& out, RunState& state) {
    if (!state.run.probeFailures.empty()) state.flags |= ProbeFailed;
    state.run.mask = state.flags;
    if ((state.flags & SupportedMask) == 0) {
        out.print(L"\n*** No supported graphics card detected ! ***\n");
    } else {
        out.print(L"\n*** Supported graphics card detected ! ***\n");
    }
    out.print(L"return value: %#x\n", state.flags);
}

// The rest of the report from 'first' on, when that stage ends with 'end' and the later
// stages (those the run has) do not run.
ReportLines tailFrom(Stage first, const ProbeEnd& end, const RunStages& stages, RunState& state) {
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
        openGlStage(gl, out, state);
        next = &notRun;
    }
    if (stages.vulkan) {
        VulkanOutcome vulkan;
        vulkan.end = *next;
        vulkanStage(vulkan, out, state);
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
        const Policy& policy = settings;
        state.run.facts.policy = policy;
        // The optional rules file beside the settings: one line when it can't be used, and
        // then no rules at all.
        const RulesFile rules = readRulesFile(rulesPathFor(settings.path()));
        if (rules.state == RulesFile::State::Invalid) {
            reportPrint(L"error: The rules file can't be used (%S) !\n", rules.cause.c_str());
        }
        state.run.facts.rules = rules.rules;

        reportPrint(L"Adapters test ...\n\n");
        if (stages.remoteSession()) {
            reportPrint(L"Remote session detected \n");
            state.flags = RemoteSession;
            state.run.remoteSession = true;
        }

        // The run's document as it stands in 'run', for the report file (nothing without one)
        // and the kept output; empty when it can't be made.
        const auto documentOf = [&](const RunRecord& run) {
            try {
                RunDocumentInput document;
                document.computer = computer;
                document.startedAt = startedAt;
                document.durationMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count();
                document.settings = snapshotSettings(settings);
                document.rules = &rules;
                document.run = &run;
                return dumpJson(buildRunDocument(document));
            } catch (const std::exception&) {
                return std::string();
            }
        };

        // Before each stage: how the run would end should it give no answer, or should the
        // run be stopped while it waits.
        const auto guard = [&](Stage stage) {
            if (!stages.guardStage) return;
            stages.guardStage([&stages, &settings, &state, &documentOf, stage] {
                HungEnd end;
                RunState hung = state;
                const ProbeEnd noAnswer{true, L"no answer within 15 seconds"};
                ReportLines tail = tailFrom(stage, noAnswer, stages, hung);
                verdictStage(tail, hung);
                end.reportTail = narrowReportText(tail.text());
                end.flags = hung.flags;
                RunState stopped = state;
                ReportLines stopTail = tailFrom(stage, ProbeEnd{true, L"run stopped"}, stages, stopped);
                stopped.flags = ProbeFailed;
                verdictStage(stopTail, stopped);
                end.stoppedTail = narrowReportText(stopTail.text());
                end.settings = settings.renderedSave();
                if (const std::optional<std::wstring> report = openReportFileName()) {
                    end.document = documentOf(hung.run);
                    end.stoppedDocument = documentOf(stopped.run);
                    end.documentPath = documentFileName(*report);
                }
                return end;
            });
        };

        ReportLines lines;
        guard(Stage::Inventory);
        if (stages.inventory) {
            const InventoryOutcome inventory = stages.inventory();
            queryVideoControllers(&inventory, lines, state);
        } else {
            queryVideoControllers(nullptr, lines, state);
        }
        reportPrint(lines);

        if (stages.openGl) {
            guard(Stage::OpenGl);
            ReportLines gl;
            openGlStage(stages.openGl(), gl, state);
            reportPrint(gl);
        }
        if (stages.vulkan) {
            guard(Stage::Vulkan);
            ReportLines vulkan;
            vulkanStage(stages.vulkan(), vulkan, state);
            reportPrint(vulkan);
        }

        // A run asked to stop ends with ProbeFailed alone: no stage's bit stands for a run
        // that did not finish.
        if (stages.stopSignal && stages.stopSignal() != 0) {
            state.flags = ProbeFailed;
        }
        ReportLines verdict;
        verdictStage(verdict, state);
        reportPrint(verdict);

        // The document, beside the report file (whenever there is one) and on the kept output.
        // Like a report line that can't be written, a document that can't be made is missing
        // and changes nothing else.
        const std::optional<std::wstring> report = openReportFileName();
        if (report || jsonLine.kept()) {
            const std::string text = documentOf(state.run);
            if (!text.empty() && report) commitPublication(preparePublication(documentFileName(*report)), text);
            if (!text.empty() && jsonLine.kept()) jsonLine.write(text + "\n");
        }
        closeReport();
    }
    return state.flags;
}
