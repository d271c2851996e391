#pragma once
// The policy of a run as a plain value: which vendors may pass the OpenGL and the Vulkan
// check, and the oldest accepted driver date per vendor and API. The judges take it by
// reference and never see where it came from; DiagSettings reads it from the settings file
// and writes it back, through the key table of settings.h.

#include <cstdint>

#include "common/adapter.h"

struct Policy {
    std::int32_t version = 0;
    bool allowGlIntel = false;
    bool allowGlNvidia = false;
    bool allowGlAmd = false;
    bool allowVkIntel = false;
    bool allowVkNvidia = false;
    bool allowVkAmd = false;
    std::int32_t glNvDriverDate = 0;
    std::int32_t glAmdDriverDate = 0;
    std::int32_t glIntelDriverDate = 0;
    std::int32_t vkNvDriverDate = 0;
    std::int32_t vkAmdDriverDate = 0;
    std::int32_t vkIntelDriverDate = 0;

    bool operator==(const Policy&) const = default;

    // Nvidia, Amd and Intel map onto their allowance flag; every other vendor is refused.
    bool allowsGl(GpuVendor vendor) const { return allows(vendor, allowGlNvidia, allowGlAmd, allowGlIntel); }
    bool allowsVk(GpuVendor vendor) const { return allows(vendor, allowVkNvidia, allowVkAmd, allowVkIntel); }

private:
    static bool allows(GpuVendor vendor, bool nvidia, bool amd, bool intel) {
        switch (vendor) {
            case GpuVendor::Nvidia: return nvidia;
            case GpuVendor::Amd: return amd;
            case GpuVendor::Intel: return intel;
            default: return false;
        }
    }
};

// The built-in policy: every member set from its key's default text, as a run without a
// settings file or with one of another version uses it. Needs no file and no folder.
Policy defaultPolicy();
