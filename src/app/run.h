#pragma once
// The run: one pass from the command line to the exit code.

#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"

// The command-line rule: a dated report with no arguments, or with three or more elements
// whose element 2 contains "-1"; the null device otherwise. Element 1 is never looked at.
ReportTarget chooseReportTarget(const std::vector<std::wstring>& arguments);

// The stages of a run. The program wires in the real ones; tests pass their own.
struct RunStages {
    std::function<std::vector<std::wstring>()> arguments;
    std::function<LocalTime()> localTime;
    std::function<std::wstring()> computerName;
    std::function<bool()> remoteSession;
    // Opens the run's settings record (formed beside the executable for the program).
    std::function<std::wstring()> settingsPath;
    // Fills AdapterList; returns the number of active adapters, or -1.
    std::function<int()> queryControllers;
    // OpenGL probe: may change the flags; returns the OpenGL vendor code.
    std::function<GpuVendor(bool hasActiveIntel, const DiagSettings& settings, ResultFlags& flags)> probeOpenGl;
    // Vulkan probe: returns its bits, which the run ORs in.
    std::function<ResultFlags(GpuVendor glVendor, const DiagSettings& settings)> checkVulkan;
};

// The real stages of this platform. 'instance' is the program's instance handle (Windows).
RunStages platformRunStages(void* instance);

// Runs the diagnostic and returns the result mask (the exit code).
ResultFlags runDiagnostic(const RunStages& stages);
