#pragma once
// The run: one pass from the command line to the exit code.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "inventory/inventory_judge.h"
#include "opengl/opengl_judge.h"
#include "vulkan/vulkan_judge.h"
#include "settings/run_facts.h"
#include "settings/settings.h"

// The command-line rule: a dated report with no arguments, or with three or more elements
// whose element 2 contains "-1"; the null device otherwise. Element 1 is never looked at.
ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments);

// How a probe ended, when it did not end normally: it crashed, aborted, exited without a
// whole record, or gave no answer in time. Its record then holds what came before.
struct ProbeEnd {
    bool abnormal = false;
    // "exception 0xc0000005", "signal 11", "exit code 3", "too much output", "no answer
    // within 15 seconds" or "run stopped".
    std::wstring cause;
};

// A stage's record as its probe process sent it, and how that process ended.
template <typename Record>
struct ProbeOutcome {
    Record record;
    ProbeEnd end;
};
using InventoryOutcome = ProbeOutcome<InventoryRecord>;
using GlOutcome = ProbeOutcome<GlRecord>;
using VulkanOutcome = ProbeOutcome<VulkanRecord>;

// One stage as the run kept it: whether the run asked for it, the record its collector sent
// (a record cut short when its probe did not end normally), how the probe ended, and the
// verdict judged from that record. The report's lines of the stage are rendered from the
// record and the verdict; any other encoding of the run reads the same values.
template <typename Record, typename Verdict>
struct StageRun {
    bool ran = false;
    Record record;
    ProbeEnd end;
    Verdict verdict;
};

// A stage whose probe did not end normally: the stage ("inventory", "opengl" or "vulkan", as
// the machine-readable record names it) and the cause (as ProbeEnd::cause).
struct ProbeFailure {
    const char* stage;
    std::wstring cause;
};

// Everything a run found and decided, kept by value until its end, where the run's document
// is built from it: the facts the later judges read (the adapter list, which is AdapterList;
// hasActiveIntel; the OpenGL vendor code; the policy), each stage's record and verdict, the
// probes that failed, and the final mask (the exit code). Stages the run does not have keep
// 'ran' false.
struct RunRecord {
    bool remoteSession = false;
    RunFacts facts;
    StageRun<InventoryRecord, InventoryVerdict> inventory;
    StageRun<GlRecord, GlVerdict> openGl;
    StageRun<VulkanRecord, VulkanVerdict> vulkan;
    std::vector<ProbeFailure> probeFailures;
    ResultFlags mask = 0;
};

// The end of a run whose stage now starting gives no answer, or that is asked to stop while
// it waits: the rest of the report (the stage's abnormal line, the stages that would not
// run, the verdict and the return value), the settings file as the save would leave it, and
// the exit code. Rendered ahead, so that it can be written without the run's help.
struct HungEnd {
    std::string reportTail;
    std::string stoppedTail;
    ResultFlags flags = 0;
    // The settings file as the save would leave it; empty when it is to be left as it is, and
    // on Windows, where the profile functions write it and this end writes none.
    std::optional<RenderedSettings> settings;
    // The run's document for each of the two ends, and the name it goes to beside the report
    // file; all empty when the run writes no report file.
    std::string document;
    std::string stoppedDocument;
    std::wstring documentPath;
};

// The stages of a run. The program wires in the real ones; tests pass their own.
struct RunStages {
    std::function<std::vector<std::wstring>()> arguments;
    std::function<LocalTime()> localTime;
    std::function<std::wstring()> computerName;
    std::function<bool()> remoteSession;
    // Opens the run's settings record (formed beside the executable for the program).
    std::function<std::wstring()> settingsPath;
    // Starts the collectors ahead of their turn, each in a probe process of its own where one
    // can be started, so that they all run at once.
    std::function<void()> startProbes;
    // The inventory's record, once its collector has ended.
    std::function<InventoryOutcome()> inventory;
    // The OpenGL record, once its collector has ended.
    std::function<GlOutcome()> openGl;
    // The Vulkan record, once its collector has ended.
    std::function<VulkanOutcome()> vulkan;
    // Told, before each stage's record is asked for, how the run would end should that stage
    // give no answer; a stage that collects in the run's own process ends the run that way
    // when its time is up (the platform's watchdog).
    std::function<void(const std::function<HungEnd()>& render)> guardStage;
    // The signal that asked the run to stop, or 0.
    std::function<int()> stopSignal;
};

// The real stages of this platform.
RunStages platformRunStages();

// Runs the diagnostic and returns the result mask (the exit code). The inventory stage
// (queryVideoControllers) fills AdapterList once from the inventory's verdict; the later
// stages read the adapters from the run's facts.
ResultFlags runDiagnostic(const RunStages& stages);
