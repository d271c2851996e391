#pragma once
// Judging a stage's record as the run does, for tests: the run's facts built from plain
// values, and each stage's verdict together with the report lines rendered from it.
// The facts refer to the adapter list they are built with, which must outlive them: a
// temporary list is refused at compile time.

#include <string>
#include <utility>
#include <vector>

#include "common/report.h"
#include "opengl/opengl_judge.h"
#include "settings/run_facts.h"
#include "vulkan/vulkan_judge.h"

inline RunFacts runFacts(const std::vector<AdapterInfo>& adapters, const Policy& policy, bool hasActiveIntel = false,
                         GpuVendor glVendor = GpuVendor::Unknown) {
    return RunFacts{adapters, hasActiveIntel, glVendor, policy};
}
RunFacts runFacts(std::vector<AdapterInfo>&& adapters, const Policy& policy, bool hasActiveIntel = false,
                  GpuVendor glVendor = GpuVendor::Unknown) = delete;

// A verdict and its rendered lines (narrowed as the report file holds them).
template <typename Verdict>
struct Judged {
    Verdict verdict;
    ReportLines lines;
    std::string text() const { return narrowReportText(lines.text()); }
};
using JudgedOpenGl = Judged<GlVerdict>;
using JudgedVulkan = Judged<VulkanVerdict>;

// The name of the condition that decided a device; empty when none did.
inline std::string decisiveOf(const DeviceVerdict& device) { return device.decisive ? nameOf(*device.decisive) : ""; }

inline JudgedOpenGl judgedOpenGl(const GlRecord& record, const RunFacts& facts) {
    JudgedOpenGl out{judgeOpenGl(record, facts), {}};
    out.lines = renderOpenGl(record, out.verdict, facts);
    return out;
}

inline JudgedVulkan judgedVulkan(const VulkanRecord& record, const RunFacts& facts) {
    JudgedVulkan out{judgeVulkan(record, facts), {}};
    out.lines = renderVulkan(record, out.verdict);
    return out;
}
