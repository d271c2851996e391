#pragma once
// The adapter record and the rules that choose, from the inventory's list, the adapter an
// OpenGL driver runs on or a Vulkan device belongs to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/device_identity.h"
#include "common/vendor.h"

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
    // What identifies the controller to the drivers: the PCI IDs from the Plug and Play
    // identifier, the PCI address where the system gives it (Linux: the sysfs name;
    // Windows: the device's location), the adapter LUID on Windows where it can be had.
    // Any part may be unknown; no report line shows it.
    DeviceIdentity identity;
    bool operator==(const AdapterInfo&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, AdapterInfo>
constexpr void forEachField(R& a, Visit&& visit) {
    visit("active", a.active);
    visit("vendor", a.vendor);
    visit("caption", a.caption);
    visit("memoryMb", a.memoryMb);
    visit("driverVersion", a.driverVersion);
    visit("driverDate", a.driverDate);
    visit("pnpDeviceId", a.pnpDeviceId);
    visit("identity", a.identity);
}
static_assert(recordListsEveryField<AdapterInfo>());

// Which rule chose an adapter for a driver or a device.
enum class AdapterChoice : std::uint8_t {
    None = 0,           // no adapter was chosen
    OnlyOfVendor = 1,   // the one record of the vendor: nothing to decide
    Luid = 2,           // the adapter LUID
    PciAddress = 3,     // the PCI address
    PciIds = 4,         // the PCI vendor and device IDs, held by exactly one record
    RendererName = 5,   // the renderer text equal to the caption, for exactly one record
    FirstOfVendor = 6,  // nothing decided: the first record of the vendor in list order
};
constexpr const char* nameOf(AdapterChoice choice) {
    switch (choice) {
        case AdapterChoice::None: return "none";
        case AdapterChoice::OnlyOfVendor: return "onlyOfVendor";
        case AdapterChoice::Luid: return "luid";
        case AdapterChoice::PciAddress: return "pciAddress";
        case AdapterChoice::PciIds: return "pciIds";
        case AdapterChoice::RendererName: return "rendererName";
        case AdapterChoice::FirstOfVendor: return "firstOfVendor";
    }
    return nullptr;
}

// An adapter chosen from the list: its index and the rule that chose it (None: no index).
struct AdapterPick {
    std::optional<std::size_t> index;
    AdapterChoice choice = AdapterChoice::None;
    bool operator==(const AdapterPick&) const = default;
};

// The first record of the vendor, as the Vulkan driver check takes it (FirstOfVendor).
AdapterPick pickAdapterOfVendor(const std::vector<AdapterInfo>& list, GpuVendor vendor);

// The adapter of the vendor that an OpenGL implementation runs on: among the records of the
// vendor, the one its identity names (LUID; else PCI address; else vendor and device IDs
// when exactly one record has them; else the renderer text equal to the caption once both
// are folded with foldDeviceName, when exactly one record has it); when nothing decides, the
// first of the vendor in list order. None when the list has no record of the vendor.
AdapterPick pickAdapterOfDriver(const std::vector<AdapterInfo>& list, GpuVendor vendor, const DeviceIdentity& driver,
                                const std::optional<std::string>& rendererText);

// The record a Vulkan device belongs to, by the same order without the renderer text and
// without the fallback: LUID, else PCI address, else vendor and device IDs when exactly one
// record has them. None when nothing names one.
AdapterPick pickAdapterOfDevice(const std::vector<AdapterInfo>& list, const DeviceIdentity& device);
