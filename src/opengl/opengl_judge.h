#pragma once
// The OpenGL judge: turns the collector's record and the run's facts into the OpenGL checks
// and the OpenGL share of the result mask. Pure: it calls no driver, reads no global and
// prints nothing.
//
// renderOpenGl gives the report's lines in the report's order: the set-up error, the memory
// lines, the identity lines, the version gate, the shading-language line, the driver-date
// check with the lines of the driver rules that matched, the switchable-graphics line, the
// vendor allowance and the closing line. A record cut short (its probe died) gives the lines
// of what it holds, up to the identity lines, and no bits; the run then adds the probe's
// error line and "\n* OpenGL is NOT supported !\n".

#include <cstdint>
#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "common/verdict.h"
#include "opengl/opengl_record.h"
#include "settings/run_facts.h"

// The OpenGL checks, in report order: Memory (of the adapter pickAdapterOfDriver names),
// then, once the record holds the whole identity, Version, DriverDate (after a passed version
// gate, unless the memory was Insufficient or there is no OpenGL adapter), DriverRule (one per
// matching rule: passed for a warn, failed for a reject), SwitchableGraphics (after an
// accepted driver; passed: detected) and VendorAllowed.
enum class GlCheck : std::uint8_t { Memory, Version, DriverDate, DriverRule, SwitchableGraphics, VendorAllowed };
constexpr const char* nameOf(GlCheck check) {
    switch (check) {
        case GlCheck::Memory: return "memory";
        case GlCheck::Version: return "version";
        case GlCheck::DriverDate: return "driverDate";
        case GlCheck::DriverRule: return "driverRule";
        case GlCheck::SwitchableGraphics: return "switchableGraphics";
        case GlCheck::VendorAllowed: return "vendorAllowed";
    }
    return nullptr;
}

struct GlVerdict {
    std::vector<Check<GlCheck>> checks;  // in report order
    // With GlDriverRejected (a rejected driver, with LowMemory when the memory was low), the
    // mask becomes these bits alone.
    ResultFlags bits = 0;
    // The vendor code classified from the vendor string (Unknown when there is none), handed
    // on to the Vulkan judge.
    GpuVendor vendor = GpuVendor::Unknown;
};

GlVerdict judgeOpenGl(const GlRecord& record, const RunFacts& facts);

ReportLines renderOpenGl(const GlRecord& record, const GlVerdict& verdict, const RunFacts& facts);

// The mask after the OpenGL verdict: the one place where the OpenGL stage may replace or
// clear the whole mask. A refused vendor clears it, every earlier bit included.
ResultFlags applyGlVerdict(ResultFlags flags, const GlVerdict& verdict);
