#include "inventory/inventory_sysfs_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "common/system.h"
#include "common/text.h"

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

// The PCI ID database where the system keeps it; empty when there is none.
std::string pciIdsText(const fs::path& root) {
    for (const char* place : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"}) {
        if (std::optional<std::string> text = readWholeFile(root / place)) return *text;
    }
    return {};
}

// The Windows form of the Plug and Play identifier, with the PCI address as instance:
// PCI\VEN_10DE&DEV_2504&SUBSYS_...&REV_A1\<address>.
std::wstring pnpDeviceIdOf(const fs::path& dir, const std::string& address, const DeviceIdentity& identity) {
    const auto revision = static_cast<unsigned>(readNumber(dir / "revision", 16).value_or(0) & 0xFF);
    char text[96];
    std::snprintf(text, sizeof(text), "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X\\", identity.pciVendorId,
                  identity.pciDeviceId, identity.pciSubsystemId, revision);
    return utf8ToWide(std::string(text) + address);
}

// NVIDIA's management library (libnvidia-ml.so.1), loaded at run time the first time a
// device is asked about, so that machines without NVIDIA's driver never load it. Its own
// declarations, as far as they are used here:
using NvmlReturn = int;  // 0: success
using NvmlDevice = struct NvmlDeviceOpaque*;
struct NvmlMemory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};
using InitFn = NvmlReturn (*)();
using ShutdownFn = NvmlReturn (*)();
using HandleByBusIdFn = NvmlReturn (*)(const char*, NvmlDevice*);
using MemoryInfoFn = NvmlReturn (*)(NvmlDevice, NvmlMemory*);
using DisplayActiveFn = NvmlReturn (*)(NvmlDevice, int*);

class RuntimeNvml final : public NvidiaManagement {
public:
    ~RuntimeNvml() override {
        if (initialized_) shutdown_();
    }

    DeviceState device(const std::string& pciAddress) override {
        DeviceState state;
        if (!ready()) return state;
        NvmlDevice device = nullptr;
        if (handleByBusId_(pciAddress.c_str(), &device) != 0) return state;
        NvmlMemory memory{};
        if (memoryInfo_ != nullptr && memoryInfo_(device, &memory) == 0) state.totalMemoryBytes = memory.total;
        int active = 0;
        if (displayActive_ != nullptr && displayActive_(device, &active) == 0) state.displayActive = active != 0;
        return state;
    }

private:
    bool ready() {
        if (tried_) return initialized_;
        tried_ = true;
        library_ = SystemLibrary("libnvidia-ml.so.1");
        if (!library_.loaded()) return false;
        InitFn init = nullptr;
        const bool required = library_.bind("nvmlInit_v2", init) && library_.bind("nvmlShutdown", shutdown_) &&
                              library_.bind("nvmlDeviceGetHandleByPciBusId_v2", handleByBusId_);
        library_.bind("nvmlDeviceGetMemoryInfo", memoryInfo_);
        library_.bind("nvmlDeviceGetDisplayActive", displayActive_);
        if (!required) return false;
        initialized_ = init() == 0;
        return initialized_;
    }

    bool tried_ = false;
    bool initialized_ = false;
    SystemLibrary library_;
    ShutdownFn shutdown_ = nullptr;
    HandleByBusIdFn handleByBusId_ = nullptr;
    MemoryInfoFn memoryInfo_ = nullptr;
    DisplayActiveFn displayActive_ = nullptr;
};

}  // namespace

InventoryRecord collectSysfsInventory(const fs::path& root, NvidiaManagement& nvidia) {
    InventoryRecord record;
    const fs::path devices = root / "sys/bus/pci/devices";
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(devices, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Addresses are fixed-width hexadecimal (domain:bus:device.function): sorted as text,
    // they are in bus order.
    std::sort(names.begin(), names.end());
    std::optional<std::string> pciIds;
    DriverFacts drivers(root);

    for (const std::string& address : names) {
        if (record.delivered == MaxControllers) break;
        // Base class 0x03: VGA, XGA, 3D and other display controllers.
        const fs::path dir = devices / address;
        const std::optional<std::uint64_t> pciClass = readNumber(dir / "class", 16);
        if (!pciClass || ((*pciClass >> 16) & 0xFF) != 0x03) continue;
        ++record.delivered;
        // A device without a bound kernel driver can't be used for anything.
        const std::string driver = ueventValue(readWholeFile(dir / "uevent").value_or(""), "DRIVER");
        if (driver.empty()) continue;

        ControllerRecord controller;
        AdapterInfo& info = controller.adapter;
        DeviceIdentity& identity = info.identity;
        identity.pciAddress = parsePciAddress(address);
        const auto id = [&dir](const char* file) {
            return static_cast<std::uint16_t>(readNumber(dir / file, 16).value_or(0));
        };
        const std::uint16_t vendor = id("vendor");
        const std::uint16_t device = id("device");
        identity.pciVendorId = vendor;
        identity.pciDeviceId = device;
        identity.pciSubsystemId = (static_cast<std::uint32_t>(id("subsystem_device")) << 16) | id("subsystem_vendor");

        if (!pciIds) pciIds = pciIdsText(root);
        copyWide(info.caption, NameCapacity, pciDeviceName(*pciIds, vendor, device));
        lowerAscii(info.caption, NameCapacity);
        info.vendor = classifyVendor(info.caption);
        copyWide(info.pnpDeviceId, NameCapacity, pnpDeviceIdOf(dir, address, identity));
        lowerAscii(info.pnpDeviceId, NameCapacity);

        // NVIDIA's management library is asked once per device of its own driver.
        const NvidiaManagement::DeviceState nv =
            driver == "nvidia" ? nvidia.device(address) : NvidiaManagement::DeviceState{};
        std::optional<std::uint64_t> bytes;
        if (driver == "amdgpu") bytes = readNumber(dir / "mem_info_vram_total", 10);
        else if (driver == "nvidia") bytes = nv.totalMemoryBytes;
        // Capped at 0xFFFFFFFF bytes, like the Windows count.
        if (bytes) info.memoryMb = static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes, 0xFFFFFFFFu)) >> 20;

        const DrmConnectors connectors = drmConnectors(dir);
        info.active = connectors.drivesDesktop;
        // NVIDIA's driver shows connectors to DRM only with kernel mode setting; without
        // them its management library knows whether a display is active.
        if (!connectors.any && driver == "nvidia") info.active = nv.displayActive.value_or(false);

        const DriverFacts::Driver& facts = drivers.of(driver);
        info.driverDate = facts.date;
        if (!facts.version.empty()) {
            const DriverVersionParts parts = parseDriverVersion(facts.version.c_str());
            for (int i = 0; i < 4; ++i) info.driverVersion[i] = parts.part[i];
        }
        record.controllers.push_back(controller);
    }
    return record;
}

InventoryRecord collectInventory() {
    RuntimeNvml nvidia;
    return collectSysfsInventory("/", nvidia);
}
