#pragma once
// The video controllers of Linux: PCI display controllers from sysfs, named from the PCI
// ID database, with memory, driver version and date from the best source each driver
// offers, and the DRM connectors that tell which of them drive the desktop; and the
// inventory's collector on Linux.
//
// Every file is read below a root folder ("/" for the system), so that tests run the same
// code against fixture trees.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The PCI display controllers (class 0x03) below root, in bus order. The management
// library is asked only about devices bound to NVIDIA's driver.
std::vector<LinuxController> scanDisplayControllers(const std::filesystem::path& root, NvidiaManagement& nvidia);

// Name of a PCI device from a pci.ids text: "<vendor> <device>"; "<vendor> Device 2504"
// when only the vendor is known; "Vendor 10de Device 2504" when neither is.
std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device);

// The first date in a build stamp: "(2024-02-01)" or "Thu Feb 22 01:44:30 UTC 2024" and
// similar forms, as yyyymmdd; 0 when there is none.
std::uint32_t buildDateFromText(const std::string& text);

// The Mesa release named in a Mesa driver ("Mesa 23.3.5" -> "23.3.5"); empty when none.
std::string mesaVersionIn(const std::filesystem::path& file);

// The inventory below root: the first MaxControllers display controllers in bus order,
// those without a bound driver left out. Prints nothing.
InventoryRecord collectSysfsInventory(const std::filesystem::path& root, NvidiaManagement& nvidia);
