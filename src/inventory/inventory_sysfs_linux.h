#pragma once
// The video controllers of Linux: the PCI scan of sysfs for the display controllers, named
// from the PCI ID database (inventory_pci_ids.h), with memory from the best source each
// driver offers (sysfs, NVIDIA's management library: inventory_nvml_linux.cpp), the driver
// facts and DRM connectors (inventory_driver_facts_linux.h); and the inventory's collector
// on Linux.
//
// Every file is read below a root folder ("/" for the system), so that tests run the same
// code against fixture trees.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inventory/inventory_driver_facts_linux.h"
#include "inventory/inventory_pci_ids.h"
#include "inventory/inventory_record.h"

// NVIDIA's management library, asked about one device by its PCI address ("0000:01:00.0").
class NvidiaManagement {
public:
    struct DeviceState {
        std::optional<std::uint64_t> totalMemoryBytes;
        std::optional<bool> displayActive;
    };
    virtual ~NvidiaManagement() = default;
    virtual DeviceState device(const std::string& pciAddress) = 0;
};

// The library loaded at run time on first use; every answer is empty when it is missing.
std::unique_ptr<NvidiaManagement> runtimeNvidiaManagement();

// The inventory below root: the first MaxControllers PCI display controllers (class 0x03)
// in bus order, those without a bound kernel driver counted as delivered but left out. The
// management library is asked only about devices bound to NVIDIA's driver. Prints nothing.
InventoryRecord collectSysfsInventory(const std::filesystem::path& root, NvidiaManagement& nvidia);
