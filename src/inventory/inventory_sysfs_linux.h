#pragma once
// The video controllers of Linux: the PCI scan of sysfs for the display controllers, named
// from the PCI ID database, with memory from the best source each driver offers (sysfs,
// NVIDIA's management library), the driver facts (the installed Mesa release, NVIDIA's
// kernel module, the kernel's build date) and the DRM connectors; and the inventory's
// collector on Linux.
//
// Every file is read below a root folder ("/" for the system), so that tests run the same
// code against fixture trees.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "inventory/inventory_record.h"

// Name of a PCI device from a pci.ids text (lspci's database): "<vendor> <device>";
// "<vendor> Device 2504" when only the vendor is known; "Vendor 10de Device 2504" when
// neither is.
std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device);

// The first date in a build stamp: "(2024-02-01)" or "Thu Feb 22 01:44:30 UTC 2024" and
// similar forms, as yyyymmdd; 0 when there is none.
std::uint32_t buildDateFromText(const std::string& text);

// NVIDIA's management library, asked about one device by its PCI address ("0000:01:00.0").
// The system's is loaded at run time on first use; every answer is empty when it is missing.
class NvidiaManagement {
public:
    struct DeviceState {
        std::optional<std::uint64_t> totalMemoryBytes;
        std::optional<bool> displayActive;
    };
    virtual ~NvidiaManagement() = default;
    virtual DeviceState device(const std::string& pciAddress) = 0;
};

// The inventory below root: the first MaxControllers PCI display controllers (class 0x03)
// in bus order, those without a bound kernel driver counted as delivered but left out. The
// management library is asked only about devices bound to NVIDIA's driver. Prints nothing.
InventoryRecord collectSysfsInventory(const std::filesystem::path& root, NvidiaManagement& nvidia);
