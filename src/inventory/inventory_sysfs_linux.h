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

// What Linux tells about one PCI display controller.
struct LinuxController {
    std::string address;            // "0000:01:00.0"
    std::string driver;             // kernel driver bound to it; empty when none
    std::wstring caption;           // from the PCI ID database, or the vendor and device numbers
    std::wstring pnpDeviceId;       // Windows form: PCI\VEN_10DE&DEV_2504&SUBSYS_...&REV_A1\<address>
    DeviceIdentity identity;        // PCI IDs from sysfs, the address parsed from its name; no LUID
    std::optional<std::uint32_t> memoryBytes;  // capped at 0xFFFFFFFF, like the Windows count
    std::wstring driverVersion;     // empty when unknown
    std::uint32_t driverDate = 0;   // yyyymmdd; 0 when unknown
    // A connector of one of its DRM cards is connected and enabled; for an NVIDIA device
    // without DRM connectors, its management library says a display is active on it.
    bool drivesDesktop = false;
};

// The first MaxControllers PCI display controllers (class 0x03) below root, in bus order.
// The management library is asked only about devices bound to NVIDIA's driver.
std::vector<LinuxController> scanDisplayControllers(const std::filesystem::path& root, NvidiaManagement& nvidia);

// The inventory below root: the controllers of the scan, those without a bound driver left
// out. Prints nothing.
InventoryRecord collectSysfsInventory(const std::filesystem::path& root, NvidiaManagement& nvidia);
