#include "app/run.h"

#include <chrono>

#include "app/globals.h"
#include "common/system.h"

// Before any library can be loaded by the objects below or by the run.
static const bool dllSearchRestricted = restrictDllSearch();

std::vector<AdapterInfo> AdapterList;
VulkanLibrary VulkanLoader;
std::vector<const char*> EnabledExtensionList;

ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments) {
    if (arguments.size() == 1) return ReportTarget::DatedFile;
    if (arguments.size() >= 3 && arguments[2].find(L"-1") != std::wstring::npos) return ReportTarget::DatedFile;
    return ReportTarget::NullDevice;
}

namespace {

// The document file's name for a report file name (which ends in ".txt"): ".txt" replaced by ".json".
std::wstring documentFileName(const std::wstring& report) { return report.substr(0, report.size() - 4) + L".json"; }

// The closing lines of a stage whose probe did not end normally: its cause, and the stage is
// not supported; none after a normal end.
void abnormalEnd(const wchar_t* stage, const ProbeEnd& end, ReportLines& out) {
    if (!end.abnormal()) return;
    out.print(L"error: The %s probe ended abnormally (%s) !\n", stage, end.cause());
    out.print(L"\n* %s is NOT supported !\n", stage);
}

// The inventory stage: the inventory's verdict and its own lines, or its abnormal end, which
// leaves the later stages an empty list; AdapterList filled from the verdict (which gives its
// list up), here and nowhere else; then the adapter summary (-1 active adapters after an
// abnormal end), and hasActiveIntel into the run's facts, once.
ReportLines queryVideoControllers(RunRecord& run) {
    ReportLines out;
    StageRun<InventoryRecord, InventoryVerdict>& stage = run.inventory;
    int activeCount = -1;
    if (stage.end.abnormal()) {
        out.print(L"error: The adapter inventory ended abnormally (%s) !\n\n", stage.end.cause());
    } else {
        stage.verdict = judgeInventory(stage.record);
        out.append(renderInventory(stage.record, stage.verdict));
        activeCount = stage.verdict.activeCount;
    }
    AdapterList = std::move(stage.verdict.adapters);
    out.print(L"%d active video adapters were found.\n", activeCount);
    for (const AdapterInfo& info : run.facts.adapters) {
        if (info.active) out.print(L"caption: %s \n", info.caption);
        if (info.active && info.vendor == GpuVendor::Intel) run.facts.hasActiveIntel = true;
    }
    return out;
}

ReportLines openGlStage(RunRecord& run) {
    StageRun<GlRecord, GlVerdict>& stage = run.openGl;
    // A probe that did not end normally vouches for nothing, whatever it sent.
    if (stage.end.abnormal()) stage.record.complete = false;
    stage.verdict = judgeOpenGl(stage.record, run.facts);
    ReportLines out = renderOpenGl(stage.record, stage.verdict, run.facts);
    run.facts.glVendor = stage.verdict.vendor;
    // The one place where the OpenGL verdict may replace or clear the whole mask; a probe that
    // did not end normally earns no bit.
    if (!stage.end.abnormal()) run.mask = applyGlVerdict(run.mask, stage.verdict);
    abnormalEnd(L"OpenGL", stage.end, out);
    return out;
}

ReportLines vulkanStage(RunRecord& run) {
    StageRun<VulkanRecord, VulkanVerdict>& stage = run.vulkan;
    if (stage.end.abnormal()) stage.record.complete = false;
    stage.verdict = judgeVulkan(stage.record, run.facts);
    ReportLines out = renderVulkan(stage.record, stage.verdict);
    if (!stage.end.abnormal()) run.mask |= stage.verdict.bits;
    abnormalEnd(L"Vulkan", stage.end, out);
    return out;
}

// The verdict and the return value. A run asked to stop ends with ProbeFailed alone: no
// stage's bit stands for a run that did not finish. A stage that did not end normally adds
// ProbeFailed: kept apart until here, since the OpenGL verdict may replace the mask.
ReportLines verdictStage(RunRecord& run, bool stopped) {
    ReportLines out;
    if (stopped) run.mask = ProbeFailed;
    if (run.inventory.end.abnormal() || run.openGl.end.abnormal() || run.vulkan.end.abnormal()) {
        run.mask |= ProbeFailed;
    }
    const bool supported = (run.mask & SupportedMask) != 0;
    out.print(L"\n*** %s graphics card detected ! ***\n", supported ? L"Supported" : L"No supported");
    out.print(L"return value: %#x\n", run.mask);
    return out;
}

// The stages from 'first' on (those the run has), each judged and its lines printed as soon as
// 'collect' has filled its record and said how its collector ended.
template <typename Collect, typename Print>
void stagesFrom(ProbeKind first, RunRecord& run, const RunStages& stages, const Collect& collect, const Print& print) {
    if (first == ProbeKind::Inventory) {
        collect(ProbeKind::Inventory, run.inventory, stages.inventory);
        print(queryVideoControllers(run));
    }
    if (first != ProbeKind::Vulkan && stages.openGl) {
        collect(ProbeKind::OpenGl, run.openGl, stages.openGl);
        print(openGlStage(run));
    }
    if (stages.vulkan) {
        collect(ProbeKind::Vulkan, run.vulkan, stages.vulkan);
        print(vulkanStage(run));
    }
}

// The rest of the report from 'first' on, when that stage ends with 'end' and the later
// stages do not run; then the verdict.
ReportLines tailFrom(ProbeKind first, const ProbeEnd& end, const RunStages& stages, RunRecord& run) {
    ReportLines out;
    ProbeEnd next = end;
    const auto notRun = [&next](ProbeKind, auto& stage, const auto&) {
        stage = {true, {}, next, {}};
        next = {ProbeEnd::How::NotRun};
    };
    stagesFrom(first, run, stages, notRun, [&out](const ReportLines& lines) { out.append(lines); });
    out.append(verdictStage(run, end.how == ProbeEnd::How::Stopped));
    return out;
}

}  // namespace

ResultFlags runDiagnostic(const RunStages& stages) {
    RunRecord run(AdapterList);
    const auto started = std::chrono::steady_clock::now();

    const std::vector<std::wstring> arguments = stages.arguments();
    // "--json" as the one argument: the document goes to the caller's standard output too,
    // kept here before the report's redirection replaces it.
    const KeptOutput jsonLine(arguments.size() == 2 && arguments[1] == L"--json");
    const std::string startedAt = localTimestamp();
    const std::wstring computer = stages.computerName();
    // The report's name tells the minute of the clock reading the document starts at.
    openReport(chooseReportTarget(arguments), computer, startedAt);

    reportPrint(L"OpenGL and Vulkan test application version: 5.0\n\n");
    if (stages.startProbes) stages.startProbes();

    // The settings record lives until the end of the run; its destruction saves it,
    // after the report has been closed.
    DiagSettings settings(stages.settingsPath());
    settings.load();
    run.facts.policy = settings.policy();
    // The optional rules file beside the settings: one line when it can't be used, and
    // then no rules at all.
    const RulesFile rules = readRulesFile(settings.path());
    if (rules.state == RulesFile::State::Invalid) {
        reportPrint(L"error: The rules file can't be used (%S) !\n", rules.cause.c_str());
    }
    run.facts.rules = rules.rules;

    reportPrint(L"Adapters test ...\n\n");
    if (stages.remoteSession()) {
        reportPrint(L"Remote session detected \n");
        run.mask = RemoteSession;
        run.remoteSession = true;
    }

    // The run's document as it stands in 'record', for the report file (nothing without
    // one) and the kept output.
    const auto documentOf = [&](const RunRecord& record) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        return runDocument(record, settings, rules, computer, startedAt,
                           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    };

    // Each stage collected as RunStages says, with the end the run would have should it give no answer.
    const auto collect = [&](ProbeKind stage, auto& into, const auto& collector) {
        const auto hungEnd = [&stages, &settings, &run, &documentOf, stage] {
            HungEnd end;
            RunRecord hung = run;
            end.reportTail = narrowReportText(tailFrom(stage, {ProbeEnd::How::NoAnswer}, stages, hung).text());
            end.flags = hung.mask;
            RunRecord stopped = run;
            end.stoppedTail = narrowReportText(tailFrom(stage, {ProbeEnd::How::Stopped}, stages, stopped).text());
            end.writeReport = reportIsOpen();
            end.settings = settings.renderedSave();
            if (const std::optional<std::wstring> report = openReportFileName()) {
                end.reportFile = preparePublication(*report);
                end.document = documentOf(hung);
                end.stoppedDocument = documentOf(stopped);
                if (!end.document.empty() && !end.stoppedDocument.empty()) {
                    end.documentFile = preparePublication(documentFileName(*report));
                }
            }
            return end;
        };
        into.ran = true;
        into.end = collector(into.record, hungEnd);
    };
    stagesFrom(ProbeKind::Inventory, run, stages, collect, [](const ReportLines& lines) { reportPrint(lines); });
    reportPrint(verdictStage(run, stages.stopSignal && stages.stopSignal() != 0));

    // The document, beside the report file (whenever there is one) and on the kept output.
    // Like a report line that can't be written, a document that can't be made is missing
    // and changes nothing else.
    const std::optional<std::wstring> report = openReportFileName();
    // Made only when it goes somewhere: a run to the null device without --json has none.
    const std::string text = report || jsonLine.kept() ? documentOf(run) : std::string();
    if (!text.empty() && report) commitPublication(preparePublication(documentFileName(*report)), text);
    if (!text.empty() && jsonLine.kept()) jsonLine.write(text + "\n");
    closeReport();
    return run.mask;
}
