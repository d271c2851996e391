#pragma once
// The video controllers of Linux: the PCI scan of sysfs for the display controllers, named
// from the PCI ID database, with memory from the best source each driver offers (sysfs,
// NVIDIA's management library), the driver facts and the DRM connectors
// (inventory_driver_facts_linux.cpp); and the inventory's collector on Linux.
//
// Every file is read below a root folder ("/" for the system), so that tests run the same
// code against fixture trees.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "inventory/inventory_record.h"

// Name of a PCI device from a pci.ids text (lspci's database): "<vendor> <device>";
// "<vendor> Device 2504" when only the vendor is known; "Vendor 10de Device 2504" when
// neither is.
std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device);

// The version and date of the driver that serves the devices bound to each kernel driver.
// Facts shared by every device of one driver are read once, on first use.
class DriverFacts {
public:
    struct Driver {
        std::wstring version;    // empty when unknown
        std::uint32_t date = 0;  // yyyymmdd; 0 when unknown
    };

    explicit DriverFacts(std::filesystem::path root) : root_(std::move(root)) {}

    // NVIDIA's driver ("nvidia"): its kernel module's version and build date (its /proc
    // file, else its sysfs entry). A driver of the kernel: the release of the installed Mesa
    // driver that serves it (its user-space half) and the kernel's build date (its kernel
    // half is as old as the kernel's build). No driver (empty name): nothing.
    const Driver& of(const std::string& kernelDriver);

private:
    std::filesystem::path root_;
    std::optional<std::uint32_t> kernelDate_;
    std::map<std::string, Driver> drivers_;
};

// The DRM connectors of a PCI device (<device folder>/drm/card*/card*-*).
struct DrmConnectors {
    bool any = false;            // the device shows DRM any connector at all
    bool drivesDesktop = false;  // one of them is connected and enabled
};
DrmConnectors drmConnectors(const std::filesystem::path& deviceDir);

// The first date in a build stamp: "(2024-02-01)" or "Thu Feb 22 01:44:30 UTC 2024" and
// similar forms, as yyyymmdd; 0 when there is none.
std::uint32_t buildDateFromText(const std::string& text);

// The Mesa release named in a Mesa driver ("Mesa 23.3.5" -> "23.3.5"); empty when none.
std::string mesaVersionIn(const std::filesystem::path& file);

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
