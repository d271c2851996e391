#pragma once
// The GPU vendor code and the forms in which vendors and systems write a driver's version:
// the helpers the inventory, the OpenGL probe and the settings share to read names and
// numbers the same way.

#include <cstdint>

// Vendor code: one bit per vendor, so the probes can fold it into the result mask.
enum class GpuVendor : std::uint32_t {
    Unknown = 0,
    Nvidia = 1,
    Amd = 2,
    Intel = 4,
    Microsoft = 8,
};
constexpr const char* nameOf(GpuVendor v) {
    switch (v) {
        case GpuVendor::Unknown: return "unknown";
        case GpuVendor::Nvidia: return "nvidia";
        case GpuVendor::Amd: return "amd";
        case GpuVendor::Intel: return "intel";
        case GpuVendor::Microsoft: return "microsoft";
    }
    return nullptr;
}

// Ordered substring tests on a lower-case name.
GpuVendor classifyVendor(const wchar_t* lowerText);

// Text to signed 32-bit integer: leading white space skipped, optional sign, the longest
// run of decimal digits; no digits gives 0; values beyond the 32-bit range saturate.
std::int32_t textToInt(const wchar_t* text);

// "31.0.15.3179" -> (31, 0, 15, 3179) into 'version', the parts the text lacks 0; '-' counts
// as '.', empty pieces are skipped. At most the first 255 characters are read.
void parseDriverVersion(const wchar_t* text, std::int32_t (&version)[4]);

// A Windows driver version of NVIDIA's to NVIDIA's own numbering, in place:
// 31.0.15.3179 -> 531.79.0.0.
void toNvidiaNumbering(std::int32_t (&version)[4]);
