#pragma once
// The run: one pass from the command line to the exit code.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/probe_process.h"
#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "inventory/inventory_judge.h"
#include "opengl/opengl_judge.h"
#include "rules/rules.h"
#include "settings/run_facts.h"
#include "settings/settings.h"
#include "vulkan/vulkan_judge.h"

// The command-line rule: a dated report with no arguments, or with three or more elements
// whose element 2 contains "-1"; the null device otherwise. Element 1 is never looked at.
ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments);

// One stage as the run kept it, filled once, in place: whether the run asked for it, the record
// its collector sent (cut short when its probe did not end normally), how the collector ended,
// and the verdict judged from that record. The report's lines and the run's document both
// read these values.
template <typename Record, typename Verdict>
struct StageRun {
    bool ran = false;
    Record record;
    ProbeEnd end;
    Verdict verdict;
};

// Everything a run found and decided, kept by value until its end, where the run's document
// is built from it: the facts the later judges read (their adapter list is AdapterList), each
// stage, and the mask (the exit code once the run's verdict is in).
struct RunRecord {
    explicit RunRecord(const std::vector<AdapterInfo>& adapters) : facts{adapters, false, GpuVendor::Unknown, {}} {}

    bool remoteSession = false;
    RunFacts facts;
    StageRun<InventoryRecord, InventoryVerdict> inventory;
    StageRun<GlRecord, GlVerdict> openGl;
    StageRun<VulkanRecord, VulkanVerdict> vulkan;
    ResultFlags mask = 0;
};

// The end of a run whose stage now starting gives no answer, or that is asked to stop while
// it waits, every byte and every path prepared ahead, so that it can be written without the
// run's help.
struct HungEnd {
    // The rest of the report for each of the two ends: the stage's abnormal line, the stages
    // that would not run, the verdict and the return value.
    std::string reportTail;
    std::string stoppedTail;
    ResultFlags flags = 0;
    // Report lines reach a destination (the file or the null device).
    bool writeReport = false;
    // The report file's name is to be published; nothing when the run writes no report file.
    std::optional<FilePublication> reportFile;
    // The document of each end and where it goes; no publication when the run writes no
    // report file or a document can't be made.
    std::string document;
    std::string stoppedDocument;
    std::optional<FilePublication> documentFile;
    // The settings file as the save would leave it; empty when it is to be left as it is, and
    // on Windows, where the profile functions write it and this end writes none.
    std::optional<RenderedSettings> settings;
};

// The stages of a run. The program wires in the real ones; tests pass their own. Only the
// inventory is always there.
struct RunStages {
    std::function<std::vector<std::wstring>()> arguments;
    std::function<std::wstring()> computerName;
    std::function<bool()> remoteSession;
    // The run's settings record (beside the executable for the program).
    std::function<std::wstring()> settingsPath;
    // Starts the collectors ahead of their turn, each in a probe process of its own where one
    // can be started, so that they all run at once.
    std::function<void()> startProbes;
    // Each stage's record, filled once its collector has ended, and how the collector ended.
    // 'hungEnd' renders how the run would end should that stage give no answer; a stage that
    // collects in the run's own process ends the run that way when its time is up (the
    // platform's watchdog).
    std::function<ProbeEnd(InventoryRecord& record, const std::function<HungEnd()>& hungEnd)> inventory;
    std::function<ProbeEnd(GlRecord& record, const std::function<HungEnd()>& hungEnd)> openGl;
    std::function<ProbeEnd(VulkanRecord& record, const std::function<HungEnd()>& hungEnd)> vulkan;
    // The signal that asked the run to stop, or 0.
    std::function<int()> stopSignal;
};

// The real stages of this platform, for a run with these process arguments (program included).
RunStages platformRunStages(std::vector<std::wstring> arguments);

// The run's machine-readable record (run_document.cpp): one JSON document of the records and
// verdicts the run holds, written beside the report as <dated name>.json and, when the one
// argument is "--json", as one line on the caller's standard output. docs/record.md describes
// it; docs/record.schema.json is its schema. Empty when it can't be made.
std::string runDocument(const RunRecord& run, const DiagSettings& settings, const RulesFile& rules,
                        const std::wstring& computer, const std::string& startedAt, std::int64_t durationMs);

// Runs the diagnostic and returns the result mask (the exit code).
ResultFlags runDiagnostic(const RunStages& stages);
