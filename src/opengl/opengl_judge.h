#pragma once
// The OpenGL judge: turns the collector's record, the adapter list and the settings into
// the report's OpenGL lines and the OpenGL share of the result mask. Pure: it calls no
// driver, reads no global and prints nothing itself.
//
// The lines come in the report's order: the set-up error, the memory lines of the OpenGL
// adapter (findGlAdapter), the identity lines, the version gate, the shading-language
// line, the driver-date check, the switchable-graphics line, the vendor allowance and the
// closing line. A record cut short (its probe died) gives the lines of what it holds, up
// to the identity lines, and no bits; the run then adds the probe's error line and
// "\n* OpenGL is NOT supported !\n".

#include <vector>

#include "common/adapter.h"
#include "common/report.h"
#include "common/result_flags.h"
#include "opengl/opengl_record.h"
#include "settings/policy.h"

struct GlVerdict {
    ReportLines lines;
    // The OpenGL vendor code: classified from the vendor string when the record holds
    // one, else Unknown. Handed on to the Vulkan judge.
    GpuVendor vendor = GpuVendor::Unknown;
    // Bits to OR into the mask.
    ResultFlags bits = 0;
    // The driver check failed: the mask becomes 'bits' alone (GlDriverRejected, with
    // LowMemory when the memory was low), dropping every bit set before.
    bool driverRejected = false;
    // The settings do not allow the vendor: the mask is cleared, every earlier bit included.
    bool vendorRefused = false;
};

GlVerdict judgeOpenGl(const GlRecord& record, const std::vector<AdapterInfo>& adapters, bool hasActiveIntel,
                      const Policy& settings);

// The mask after the OpenGL verdict: the one place where the OpenGL stage may replace or
// clear the whole mask.
ResultFlags applyGlVerdict(ResultFlags flags, const GlVerdict& verdict);

// True when the version text is 4.5 or later, judged by its first and third characters.
// A text shorter than three characters fails.
bool glVersionAccepted(const char* version);

// The adapter the OpenGL checks judge: of the adapters of the OpenGL vendor, the one the
// record's device identity or renderer text names, else the first of the vendor (see
// findAdapterOfDriver). With one adapter of the vendor it is always that one. Null when
// there is no adapter of the vendor.
const AdapterInfo* findGlAdapter(const std::vector<AdapterInfo>& adapters, const GlRecord& record, GpuVendor glVendor);

// The memory gate of the OpenGL adapter.
struct GlMemoryGate {
    MemoryVerdict verdict = MemoryVerdict::Insufficient;
    // An NVIDIA or AMD OpenGL driver while an Intel adapter is active.
    bool switchableCandidate = false;
};

// Judges the memory of the OpenGL adapter (null: none, Insufficient without a line) and
// adds the memory lines.
GlMemoryGate judgeGlMemory(const AdapterInfo* adapter, GpuVendor glVendor, bool hasActiveIntel, ReportLines& lines);

// The OpenGL vendor code of a vendor string: lowered and classified from its first 259
// characters; a null string reads as the empty text.
GpuVendor classifyGlVendor(const std::optional<std::string>& vendorText);
