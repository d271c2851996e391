#pragma once
// The adapter record, the process-wide adapter list and the name and version helpers
// shared by the inventory and the OpenGL probe.

#include <cstddef>
#include <cstdint>
#include <vector>

// Vendor code: one bit per vendor, so the probes can fold it into the result mask.
enum class GpuVendor : std::uint32_t {
    Unknown = 0,
    Nvidia = 1,
    Amd = 2,
    Intel = 4,
    Microsoft = 8,
};

inline constexpr std::size_t NameCapacity = 256;

// One video controller. All zero before a controller is read.
struct AdapterInfo {
    bool active = false;                 // drives a display attached to the desktop
    GpuVendor vendor = GpuVendor::Unknown;
    wchar_t caption[NameCapacity] = {};  // lower-cased
    std::uint32_t memoryMb = 0;          // reported bytes >> 20, at most 4095
    std::int32_t driverVersion[4] = {};
    std::uint32_t driverDate = 0;        // yyyymmdd
    wchar_t pnpDeviceId[NameCapacity] = {};  // lower-cased
};

// The first record of the vendor in list order, active or not; null when there is none.
const AdapterInfo* findAdapterOfVendor(const std::vector<AdapterInfo>& list, GpuVendor vendor);

// Lowers 'A'..'Z' in place, up to the terminator or the capacity; nothing else changes.
void lowerAscii(wchar_t* text, std::size_t capacity);

// Ordered substring tests on a lower-case name.
GpuVendor classifyVendor(const wchar_t* lowerText);

// Text to signed 32-bit integer: leading white space skipped, optional sign, the longest
// run of decimal digits; no digits gives 0; values beyond the 32-bit range saturate.
std::int32_t textToInt(const wchar_t* text);

struct DriverVersionParts {
    std::int32_t part[4] = {};
};

// "31.0.15.3179" -> (31, 0, 15, 3179); '-' counts as '.', empty pieces are skipped.
DriverVersionParts parseDriverVersion(const wchar_t* text);

// Windows driver version of an NVIDIA record to NVIDIA's own numbering:
// 31.0.15.3179 -> 531.79.0.0. Records of other vendors are left as they are.
void normalizeNvidiaVersion(AdapterInfo& info);
