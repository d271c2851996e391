#pragma once
// The run's result: a bit mask that becomes the process exit code.

#include <cstdint>

using ResultFlags = std::uint32_t;

enum : ResultFlags {
    GlNvidia = 0x1,              // OpenGL accepted with an NVIDIA driver
    GlAmd = 0x2,                 // OpenGL accepted with an AMD driver
    GlIntel = 0x4,               // OpenGL accepted with an Intel driver
    GlDriverRejected = 0x10,     // the OpenGL driver check failed (assigned alone)
    SwitchableGraphics = 0x20,   // NVIDIA/AMD OpenGL accepted while an Intel adapter is active
    VkNvidia = 0x100,            // a Vulkan device of vendor NVIDIA is supported
    VkAmd = 0x200,               // a Vulkan device of vendor AMD is supported
    VkIntel = 0x400,             // a Vulkan device of vendor Intel is supported
    VkDriverUpdate = 0x1000,     // no Vulkan device supported, a driver update could help
    VkDevicesFound = 0x2000,     // Vulkan enumerated at least one physical device
    LowMemory = 0x10000,         // low adapter memory (OpenGL or Vulkan rules)
    RemoteSession = 0x20000,     // the run takes place in a remote session
    ProbeFailed = 0x40000,       // a probe could not complete: a driver crashed or did not answer
};

// The bits that make the verdict "supported": any accepted OpenGL or Vulkan vendor.
inline constexpr ResultFlags SupportedMask = GlNvidia | GlAmd | GlIntel | VkNvidia | VkAmd | VkIntel;
static_assert(SupportedMask == 0x707);

// Outcome of a memory gate (the OpenGL memory gate and the Vulkan device memory check),
// compared as a number: below Sufficient means Insufficient or Low.
enum class MemoryVerdict : int {
    Insufficient = 0,
    Low = 1,
    Sufficient = 2,
};
constexpr const char* nameOf(MemoryVerdict grade) {
    switch (grade) {
        case MemoryVerdict::Insufficient: return "insufficient";
        case MemoryVerdict::Low: return "low";
        case MemoryVerdict::Sufficient: return "sufficient";
    }
    return nullptr;
}
