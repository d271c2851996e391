#pragma once
// What identifies a GPU beyond its name: the Windows adapter LUID, the PCI address and the
// PCI vendor, device and subsystem IDs. The inventory records them for each adapter, the
// OpenGL and Vulkan collectors for the device their driver runs on; matching one against the
// other tells which adapter a driver really uses when two adapters share a vendor.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/record_fields.h"

// The 8 bytes of a Windows locally unique identifier (LowPart, then HighPart, little-endian),
// as Direct3D, OpenGL and Vulkan all hand them out.
using AdapterLuid = std::array<std::uint8_t, 8>;

struct PciAddress {
    std::uint32_t domain = 0;
    std::uint32_t bus = 0;
    std::uint32_t device = 0;
    std::uint32_t function = 0;
    bool operator==(const PciAddress&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, PciAddress>
constexpr void forEachField(R& a, Visit&& visit) {
    visit("domain", a.domain);
    visit("bus", a.bus);
    visit("device", a.device);
    visit("function", a.function);
}
static_assert(recordListsEveryField<PciAddress>());

// "0000:01:00.0" (domain:bus:device.function, hexadecimal); nothing when the text is not one.
std::optional<PciAddress> parsePciAddress(std::string_view text);

// Every part is optional: an ID of 0 is unknown, an absent LUID or address is unknown.
struct DeviceIdentity {
    std::optional<AdapterLuid> luid;
    std::optional<PciAddress> pciAddress;
    std::uint32_t pciVendorId = 0;
    std::uint32_t pciDeviceId = 0;
    // The subsystem as the Plug and Play identifier writes it: subsystem device in the high
    // 16 bits, subsystem vendor in the low 16 bits (SUBSYS_0BFF1028 is 0x0BFF1028).
    std::uint32_t pciSubsystemId = 0;
    bool operator==(const DeviceIdentity&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, DeviceIdentity>
constexpr void forEachField(R& d, Visit&& visit) {
    visit("luid", d.luid);
    visit("pciAddress", d.pciAddress);
    visit("pciVendorId", d.pciVendorId);
    visit("pciDeviceId", d.pciDeviceId);
    visit("pciSubsystemId", d.pciSubsystemId);
}
static_assert(recordListsEveryField<DeviceIdentity>());

// A PCI ID as a driver answered it: 0, 0xFFFF and anything wider than 16 bits (llvmpipe
// answers 0xFFFFFFFF) are placeholders, not IDs.
inline bool isPciId(std::uint32_t id) { return id != 0 && id < 0xFFFF; }

// An all-zero LUID is the placeholder of a driver that has none.
inline bool isLuid(const AdapterLuid& luid) { return luid != AdapterLuid{}; }

// The vendor, device and subsystem IDs in a lower-cased Plug and Play identifier
// ("pci\ven_10de&dev_28e0&subsys_0bff1028&rev_a1\..."); the parts it lacks stay 0.
void readPnpIds(const wchar_t* lowerPnpDeviceId, DeviceIdentity& identity);

// Renderer text and adapter caption reduced to what both name: lower case, trademark signs
// ("(R)", "(TM)", "(C)", U+00AE, U+2122) dropped, a trailing "/PCIe/SSE2"-style run of
// slash-separated words cut, blanks collapsed and trimmed.
std::wstring foldDeviceName(std::wstring_view name);
