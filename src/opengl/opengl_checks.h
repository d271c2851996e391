#pragma once
// The OpenGL acceptance checks, run by the probe at three points: the memory gate before
// the identity lines, the version and driver checks after them, and the vendor allowance
// after the context is released.

#include <vector>

#include "common/result_flags.h"
#include "settings/settings.h"
#include "common/adapter.h"

class GlWindowSystem;

struct GlMemoryGate {
    MemoryVerdict verdict = MemoryVerdict::Insufficient;
    // An NVIDIA or AMD OpenGL driver while an Intel adapter is active.
    bool switchableCandidate = false;
};

// Judges the memory of the first adapter of the OpenGL vendor and prints the memory lines.
GlMemoryGate checkGlMemory(const std::vector<AdapterInfo>& adapters, GpuVendor glVendor, bool hasActiveIntel);

// True when the version text is 4.5 or later, judged by its first and third characters.
// A text shorter than three characters fails.
bool glVersionAccepted(const char* version);

// The version gate, the shading-language line, the driver-date check and the
// switchable-graphics rule. Reads the shading-language version through 'system', whose
// context is current.
void checkGlVersionAndDriver(GlWindowSystem& system, const std::vector<AdapterInfo>& adapters, GpuVendor glVendor,
                             const char* version, const GlMemoryGate& memory, const DiagSettings& settings,
                             ResultFlags& flags);

// Clears the flags when the settings do not allow the vendor; prints the closing lines.
void checkGlVendorAllowance(GpuVendor glVendor, const DiagSettings& settings, ResultFlags& flags);
