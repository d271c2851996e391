#include "inventory/inventory_sysfs_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "common/system.h"
#include "common/text.h"
#include "inventory/inventory_collect.h"

namespace fs = std::filesystem;

namespace {

// The number a one-line sysfs file holds; nothing when it can't be read or holds none.
std::optional<std::uint64_t> readNumber(const fs::path& path, int base) {
    const std::string line = firstLine(readWholeFile(path).value_or(""));
    if (line.empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long long value = std::strtoull(line.c_str(), &end, base);
    if (end == line.c_str()) return std::nullopt;
    return value;
}

// "KEY=value" lines of a uevent file.
std::string ueventValue(const std::string& uevent, const std::string& key) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) return firstLine(line.substr(key.size() + 1));
    }
    return {};
}

// One PCI display controller's identity in sysfs.
struct PciDisplay {
    std::string address;
    fs::path dir;
    std::string driver;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint16_t subVendor = 0;
    std::uint16_t subDevice = 0;
    std::uint8_t revision = 0;

    // The Windows form of the Plug and Play identifier, with the PCI address as instance.
    std::wstring pnpDeviceId() const {
        char text[96];
        std::snprintf(text, sizeof(text), "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\", vendor, device,
                      subDevice, subVendor, revision);
        return utf8ToWide(std::string(text) + address);
    }
};

// The first MaxControllers PCI devices of base class 0x03 (VGA, XGA, 3D and other display
// controllers), in bus order: the inventory never looks at any further one.
std::vector<PciDisplay> pciDisplays(const fs::path& root) {
    std::vector<PciDisplay> found;
    std::error_code ec;
    const fs::path devices = root / "sys/bus/pci/devices";
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(devices, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Addresses are fixed-width hexadecimal (domain:bus:device.function): sorted as text,
    // they are in bus order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (found.size() == MaxControllers) break;
        const fs::path dir = devices / name;
        std::optional<std::uint64_t> pciClass = readNumber(dir / "class", 16);
        if (!pciClass || ((*pciClass >> 16) & 0xFF) != 0x03) continue;
        PciDisplay d;
        d.address = name;
        d.dir = dir;
        d.vendor = static_cast<std::uint16_t>(readNumber(dir / "vendor", 16).value_or(0));
        d.device = static_cast<std::uint16_t>(readNumber(dir / "device", 16).value_or(0));
        d.subVendor = static_cast<std::uint16_t>(readNumber(dir / "subsystem_vendor", 16).value_or(0));
        d.subDevice = static_cast<std::uint16_t>(readNumber(dir / "subsystem_device", 16).value_or(0));
        d.revision = static_cast<std::uint8_t>(readNumber(dir / "revision", 16).value_or(0));
        d.driver = ueventValue(readWholeFile(dir / "uevent").value_or(""), "DRIVER");
        found.push_back(std::move(d));
    }
    return found;
}

std::string pciIdsText(const fs::path& root) {
    for (const char* place : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"}) {
        if (std::optional<std::string> text = readWholeFile(root / place)) return *text;
    }
    return {};
}

}  // namespace

std::vector<LinuxController> scanDisplayControllers(const fs::path& root, NvidiaManagement& nvidia) {
    std::vector<LinuxController> controllers;
    const std::vector<PciDisplay> displays = pciDisplays(root);
    if (displays.empty()) return controllers;
    const std::string pciIds = pciIdsText(root);
    DriverFacts drivers(root);

    for (const PciDisplay& d : displays) {
        LinuxController c;
        c.address = d.address;
        c.driver = d.driver;
        c.caption = pciDeviceName(pciIds, d.vendor, d.device);
        c.pnpDeviceId = d.pnpDeviceId();
        c.identity.pciAddress = parsePciAddress(d.address);
        c.identity.pciVendorId = d.vendor;
        c.identity.pciDeviceId = d.device;
        c.identity.pciSubsystemId = (static_cast<std::uint32_t>(d.subDevice) << 16) | d.subVendor;

        // NVIDIA's management library is asked once per device of its own driver.
        const NvidiaManagement::DeviceState nv =
            d.driver == "nvidia" ? nvidia.device(d.address) : NvidiaManagement::DeviceState{};
        std::optional<std::uint64_t> bytes;
        if (d.driver == "amdgpu") bytes = readNumber(d.dir / "mem_info_vram_total", 10);
        else if (d.driver == "nvidia") bytes = nv.totalMemoryBytes;
        if (bytes) c.memoryBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes, 0xFFFFFFFFu));

        const DrmConnectors connectors = drmConnectors(d.dir);
        c.drivesDesktop = connectors.drivesDesktop;
        // NVIDIA's driver shows connectors to DRM only with kernel mode setting; without
        // them its management library knows whether a display is active.
        if (!connectors.any && d.driver == "nvidia") c.drivesDesktop = nv.displayActive.value_or(false);

        const DriverFacts::Driver& driver = drivers.of(d.driver);
        c.driverVersion = driver.version;
        c.driverDate = driver.date;
        controllers.push_back(std::move(c));
    }
    return controllers;
}

InventoryRecord collectSysfsInventory(const fs::path& root, NvidiaManagement& nvidia) {
    InventoryRecord record;
    // NVIDIA's kernel module reports its version in NVIDIA's own numbering.
    record.windowsVersionForm = false;

    const std::vector<LinuxController> found = scanDisplayControllers(root, nvidia);
    record.delivered = found.size();

    for (const LinuxController& c : found) {
        // A device without a bound kernel driver can't be used for anything.
        if (c.driver.empty()) continue;
        ControllerRecord controller;
        AdapterInfo& info = controller.adapter;
        copyWide(info.caption, NameCapacity, c.caption);
        lowerAscii(info.caption, NameCapacity);
        info.vendor = classifyVendor(info.caption);
        if (c.memoryBytes) info.memoryMb = *c.memoryBytes >> 20;
        info.driverDate = c.driverDate;
        if (!c.driverVersion.empty()) {
            const DriverVersionParts parts = parseDriverVersion(c.driverVersion.c_str());
            for (int i = 0; i < 4; ++i) info.driverVersion[i] = parts.part[i];
        }
        copyWide(info.pnpDeviceId, NameCapacity, c.pnpDeviceId);
        lowerAscii(info.pnpDeviceId, NameCapacity);
        info.active = c.drivesDesktop;
        info.identity = c.identity;
        record.controllers.push_back(controller);
    }
    return record;
}

InventoryRecord collectInventory() {
    std::unique_ptr<NvidiaManagement> nvidia = runtimeNvidiaManagement();
    return collectSysfsInventory("/", *nvidia);
}
