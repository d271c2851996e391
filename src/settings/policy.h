#pragma once
// The policy of a run as a plain value: which vendors may pass the OpenGL and the Vulkan
// check, and the oldest accepted driver date per vendor and API. The judges take it by
// reference and never see where it came from; DiagSettings reads it from the settings file
// and writes it back, through the key table of settings_keys.h.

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
    bool allowsGl(GpuVendor vendor) const {
        switch (vendor) {
            case GpuVendor::Nvidia: return allowGlNvidia;
            case GpuVendor::Amd: return allowGlAmd;
            case GpuVendor::Intel: return allowGlIntel;
            default: return false;
        }
    }
    bool allowsVk(GpuVendor vendor) const {
        switch (vendor) {
            case GpuVendor::Nvidia: return allowVkNvidia;
            case GpuVendor::Amd: return allowVkAmd;
            case GpuVendor::Intel: return allowVkIntel;
            default: return false;
        }
    }
};

// The built-in policy: every member set from its key's default text, as a run without a
// settings file or with one of another version uses it. Needs no file and no folder.
Policy defaultPolicy();
