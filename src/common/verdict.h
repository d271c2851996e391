#pragma once
// What every judge hands back to the run: the checks it made, as data in the report's order,
// and the stage's bits of the result mask. The report lines of a stage are rendered from its
// record and its verdict (each stage's render function), so that any other encoding of a run
// reads the same checks and never judges again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/adapter.h"
#include "common/result_flags.h"

// A value a check compared: a number, a text, or nothing (the check compares no value, or
// the value was not there).
struct CheckValue {
    enum class Kind : std::uint8_t { None, Number, Text };
    Kind kind = Kind::None;
    std::int64_t number = 0;
    std::string text;

    static CheckValue of(std::int64_t n) { return {Kind::Number, n, {}}; }
    static CheckValue of(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    bool operator==(const CheckValue&) const = default;
};

// One check of a judge. Its name is stable, lowerCamelCase, and unique within its scope (the
// stage, or one Vulkan device):
//   inventory: "query", "propertyRead", "displayLookup" (failures only);
//   OpenGL: "memory", "version", "driverDate", "switchableGraphics", "vendorAllowed";
//   Vulkan: "loader", "instanceExtensions", "instance", "physicalDevices", then per device
//     "extensions" (only when they could not be read), "swapchain", "depthResolve", each
//     VulkanFeatures entry by its name, "driverAdapter", "openGlVendor", "driverVersion",
//     "driverDate", "driver", "memory", "queueFamilies", "vendorAllowed".
struct Check {
    std::string name;
    bool passed = false;
    CheckValue actual;
    CheckValue required;
    // The memory checks' grade: Insufficient fails, Low passes with a warning.
    std::optional<MemoryVerdict> grade;
    // The adapter the check concerns (an index into the run's adapter list) and how it was
    // chosen; nothing when it concerns none or none was found.
    std::optional<std::size_t> adapter;
    AdapterChoice adapterChoice = AdapterChoice::None;
    // The Vulkan device it concerns (an index into the record's devices).
    std::optional<std::size_t> device;
    bool operator==(const Check&) const = default;
};

// One Vulkan device's verdict, beside its checks.
struct DeviceVerdict {
    // The adapter the device runs on, by its identity (LUID, PCI address, or vendor and device
    // IDs held by one adapter); no report line shows it. The driver check judges the first
    // adapter of the device's vendor instead (its "driverAdapter" check).
    std::optional<std::size_t> adapter;
    AdapterChoice adapterChoice = AdapterChoice::None;
    GpuVendor vendor = GpuVendor::Unknown;
    // The capability conditions all hold.
    bool capable = false;
    // The capability condition that decided a device that is not capable: the first one that
    // failed, in the conditions' order ("extensions" when they could not be read); empty
    // when capable, and for a device the evaluation never reached (a stop before it: the
    // device then has no checks). The checks list every condition the record let the judge
    // evaluate, also those after the decisive one; the report names none of them.
    std::string decisive;
    MemoryVerdict memory = MemoryVerdict::Insufficient;
    // The index of the heap that decided the memory check; nothing when no heap did.
    std::optional<std::size_t> memoryHeap;
    bool allowed = false;
    bool supported = false;     // "* The device is supported": its vendor bit is set
    bool driverUpdate = false;  // "* Driver update could help"
    bool operator==(const DeviceVerdict&) const = default;
};

// The verdict of any stage. The fields after 'bits' belong to one stage each and keep their
// initial values in the others.
struct StageVerdict {
    std::vector<Check> checks;  // in report order
    ResultFlags bits = 0;

    // Inventory: the number of active adapters when at least 1; otherwise 0, or -1 when a
    // set-up step failed, nothing was delivered or a property failed to read; and the kept
    // controllers in enumeration order (active NVIDIA records in NVIDIA numbering).
    int activeCount = 0;
    std::vector<AdapterInfo> adapters;

    // OpenGL: the vendor code classified from the vendor string (Unknown when there is none),
    // handed on to the Vulkan judge; 'driverRejected': the mask becomes 'bits' alone
    // (GlDriverRejected, with LowMemory when the memory was low); 'vendorRefused': the mask
    // is cleared, every earlier bit included.
    GpuVendor glVendor = GpuVendor::Unknown;
    bool driverRejected = false;
    bool vendorRefused = false;

    // Vulkan: one verdict per device of the record, in its order; the device evaluation ran
    // to its end (the summary line and the closing line follow).
    std::vector<DeviceVerdict> devices;
    bool evaluated = false;

    // The first check of this name (for a Vulkan device: of that device), or null.
    const Check* find(std::string_view name, std::optional<std::size_t> device = std::nullopt) const {
        for (const Check& c : checks) {
            if (c.name == name && c.device == device) return &c;
        }
        return nullptr;
    }
};
