#pragma once
// The run: one pass from the command line to the exit code.

#include <functional>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "opengl/opengl_record.h"
#include "vulkan/vulkan_record.h"
#include "settings/settings.h"

// The command-line rule: a dated report with no arguments, or with three or more elements
// whose element 2 contains "-1"; the null device otherwise. Element 1 is never looked at.
ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments);

// How a probe ended, when it did not end normally: it crashed, aborted, exited without a
// whole record, or gave no answer in time. Its record then holds what came before.
struct ProbeEnd {
    bool abnormal = false;
    // "exception 0xc0000005", "signal 11", "exit code 3" or "no answer within 15 seconds".
    std::wstring cause;
};

struct GlOutcome {
    GlRecord record;
    ProbeEnd end;
};

struct VulkanOutcome {
    VulkanRecord record;
    ProbeEnd end;
};

// The stages of a run. The program wires in the real ones; tests pass their own.
struct RunStages {
    std::function<std::vector<std::wstring>()> arguments;
    std::function<LocalTime()> localTime;
    std::function<std::wstring()> computerName;
    std::function<bool()> remoteSession;
    // Opens the run's settings record (formed beside the executable for the program).
    std::function<std::wstring()> settingsPath;
    // Starts the driver-facing collectors ahead of their turn, each in a probe process of
    // its own where one can be started, so that they run while the inventory is taken.
    std::function<void()> startProbes;
    // Fills AdapterList; returns the number of active adapters, or -1.
    std::function<int()> queryControllers;
    // The OpenGL record, once its collector has ended.
    std::function<GlOutcome()> openGl;
    // The Vulkan record, once its collector has ended.
    std::function<VulkanOutcome()> vulkan;
};

// The real stages of this platform.
RunStages platformRunStages();

// Runs the diagnostic and returns the result mask (the exit code).
ResultFlags runDiagnostic(const RunStages& stages);
