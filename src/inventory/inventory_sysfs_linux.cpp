#include "inventory/inventory_sysfs_linux.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/system.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// The ID at 'at' is 'hex' (lower-case digits), in either case, followed by the two blanks that
// end an ID.
bool idIs(const std::string& line, std::size_t at, const char* hex) {
    if (line.size() < at + 6 || line[at + 4] != ' ' || line[at + 5] != ' ') return false;
    return std::equal(hex, hex + 4, line.begin() + at, [](char h, char c) { return asciiLower(c) == h; });
}

bool isDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A run of digits and single dots with at least one dot, a digit at either end: "550.54.14",
// "23.3.5".
bool isVersionText(const std::string& s) {
    return !s.empty() && std::isdigit(static_cast<unsigned char>(s.front())) &&
           std::isdigit(static_cast<unsigned char>(s.back())) && s.find_first_not_of("0123456789.") == std::string::npos &&
           s.find('.') != std::string::npos && s.find("..") == std::string::npos;
}

// The version that starts at 'at' in a text: its run of digits and dots without the dots
// that end it ("23.3.5." -> "23.3.5"); empty when that is no version.
std::string versionAt(const std::string& text, std::size_t at) {
    std::string candidate = text.substr(at, text.find_first_not_of("0123456789.", at) - at);
    while (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
    return isVersionText(candidate) ? candidate : std::string();
}

// The first line of a system file; empty when it can't be read.
std::string firstLineOf(const fs::path& file) { return firstLine(readWholeFile(file).value_or("")); }

// The Mesa release named in a Mesa driver ("Mesa 23.3.5" -> "23.3.5"); empty when none.
std::string mesaVersionIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string marker = "Mesa ";
    std::string window;
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        for (std::size_t at = window.find(marker); at != std::string::npos; at = window.find(marker, at + 1)) {
            const std::size_t start = at + marker.size();
            // A version that reaches the window's end may go on in the next chunk.
            if (window.find_first_not_of("0123456789.", start) == std::string::npos && in) break;
            if (std::string version = versionAt(window, start); !version.empty()) return version;
        }
        // Keep a tail long enough for a marker and a version cut at the chunk's end.
        if (window.size() > 64) window.erase(0, window.size() - 64);
    }
    return {};
}

// Mesa's drivers for a kernel driver, most likely first.
std::vector<std::string> mesaDriversFor(const std::string& kernelDriver) {
    if (kernelDriver == "i915" || kernelDriver == "xe") return {"iris", "crocus", "i965"};
    if (kernelDriver == "amdgpu") return {"radeonsi"};
    if (kernelDriver == "radeon") return {"radeonsi", "r600", "r300"};
    return {kernelDriver};
}

// The version of the installed Mesa that serves the kernel driver; empty when none does.
std::string installedMesaVersion(const fs::path& root, const std::string& kernelDriver) {
    for (const char* folder : {"usr/lib/x86_64-linux-gnu/dri", "usr/lib64/dri", "usr/lib/dri"}) {
        for (const std::string& name : mesaDriversFor(kernelDriver)) {
            const fs::path file = root / folder / (name + "_dri.so");
            std::error_code ec;
            if (!fs::exists(file, ec)) continue;
            if (std::string version = mesaVersionIn(file); !version.empty()) return version;
            // Newer Mesa keeps its drivers in one library named after the release,
            // libgallium-<version>.so, beside the driver folder.
            for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path().parent_path(), ec)) {
                const std::string lib = entry.path().filename().string();
                if (!lib.starts_with("libgallium-")) continue;
                if (std::string version = versionAt(lib, std::strlen("libgallium-")); !version.empty()) return version;
            }
        }
    }
    return {};
}

// The version and date of the driver that serves the devices bound to one kernel driver.
struct DriverFacts {
    std::wstring version;    // empty when unknown
    std::uint32_t date = 0;  // yyyymmdd; 0 when unknown
};

// A driver of the kernel: the release of the installed Mesa driver that serves it (its
// user-space half) and the kernel's build date (its kernel half is as old as the kernel's
// build), read once for all such drivers. NVIDIA's driver: its kernel module's version and
// build date from /proc/driver/nvidia/version ("NVRM version: NVIDIA UNIX x86_64 Kernel
// Module  550.54.14  Thu Feb 22 01:44:30 UTC 2024"), else the version alone from the module's
// sysfs entry.
DriverFacts driverFactsOf(const fs::path& root, const std::string& kernelDriver, std::uint32_t kernelDate) {
    if (kernelDriver != "nvidia") return {utf8ToWide(installedMesaVersion(root, kernelDriver)), kernelDate};
    DriverFacts driver;
    const std::string line = firstLineOf(root / "proc/driver/nvidia/version");
    std::istringstream words(line);
    const auto word = std::find_if(std::istream_iterator<std::string>(words), {}, isVersionText);
    if (word != std::istream_iterator<std::string>()) driver.version = utf8ToWide(*word);
    driver.date = buildDateFromText(line);
    if (!driver.version.empty()) return driver;
    const std::string version = firstLineOf(root / "sys/module/nvidia/version");
    if (isVersionText(version)) driver.version = utf8ToWide(version);
    return driver;
}

// Whether one of the DRM connectors of a PCI device (<device folder>/drm/card*/card*-*, in
// any order of cards and connectors) is connected and enabled; nothing when the device shows
// DRM no connector at all.
std::optional<bool> drivesDesktop(const fs::path& deviceDir) {
    std::optional<bool> drives;
    std::error_code ec;
    for (const fs::directory_entry& card : fs::directory_iterator(deviceDir / "drm", ec)) {
        const std::string cardName = card.path().filename().string();
        if (!cardName.starts_with("card") || !isDigits(cardName.substr(4))) continue;
        const std::string prefix = cardName + "-";
        for (const fs::directory_entry& connector : fs::directory_iterator(card.path(), ec)) {
            const std::string name = connector.path().filename().string();
            if (!name.starts_with(prefix) || name == prefix) continue;
            const bool connected = firstLineOf(connector.path() / "status") == "connected";
            const bool enabled = firstLineOf(connector.path() / "enabled") == "enabled";
            drives = drives.value_or(false) || (connected && enabled);
        }
    }
    return drives;
}

// The number a one-line sysfs file holds; nothing when it can't be read or holds none.
std::optional<std::uint64_t> readNumber(const fs::path& path, int base) {
    const std::string line = firstLineOf(path);
    char* end = nullptr;
    unsigned long long value = std::strtoull(line.c_str(), &end, base);
    if (end == line.c_str()) return std::nullopt;
    return value;
}

// The kernel driver bound to a device: the DRIVER=name line of its uevent file; empty when
// none is bound.
std::string boundDriver(const fs::path& deviceDir) {
    std::string uevent = "\n";
    uevent += readWholeFile(deviceDir / "uevent").value_or("");
    const std::size_t at = uevent.find("\nDRIVER=");
    return at == std::string::npos ? std::string() : firstLine(uevent.substr(at + std::strlen("\nDRIVER=")));
}

// The PCI ID database where the system keeps it; empty when there is none.
std::string pciIdsText(const fs::path& root) {
    for (const char* place : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"}) {
        if (std::optional<std::string> text = readWholeFile(root / place)) return *text;
    }
    return {};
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

class RuntimeNvml final : public NvidiaManagement {
public:
    ~RuntimeNvml() override {
        if (ready_ == true) shutdown_();
    }

    DeviceState device(const std::string& pciAddress) override {
        if (!ready_) {
            library_ = SystemLibrary("libnvidia-ml.so.1");
            NvmlReturn (*init)() = nullptr;
            const bool required = library_.bind("nvmlInit_v2", init) && library_.bind("nvmlShutdown", shutdown_) &&
                                  library_.bind("nvmlDeviceGetHandleByPciBusId_v2", handleByBusId_);
            library_.bind("nvmlDeviceGetMemoryInfo", memoryInfo_);
            library_.bind("nvmlDeviceGetDisplayActive", displayActive_);
            ready_ = required && init() == 0;
        }
        DeviceState state;
        if (!*ready_) return state;
        NvmlDevice device = nullptr;
        if (handleByBusId_(pciAddress.c_str(), &device) != 0) return state;
        NvmlMemory memory{};
        if (memoryInfo_ != nullptr && memoryInfo_(device, &memory) == 0) state.totalMemoryBytes = memory.total;
        int active = 0;
        if (displayActive_ != nullptr && displayActive_(device, &active) == 0) state.displayActive = active != 0;
        return state;
    }

private:
    // Whether the library was loaded and initialised; nothing until a device is first asked about.
    std::optional<bool> ready_;
    SystemLibrary library_;
    NvmlReturn (*shutdown_)() = nullptr;
    NvmlReturn (*handleByBusId_)(const char*, NvmlDevice*) = nullptr;
    NvmlReturn (*memoryInfo_)(NvmlDevice, NvmlMemory*) = nullptr;
    NvmlReturn (*displayActive_)(NvmlDevice, int*) = nullptr;
};

}  // namespace

std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device) {
    char vendorHex[8], deviceHex[8];
    std::snprintf(vendorHex, sizeof(vendorHex), "%04x", vendor);
    std::snprintf(deviceHex, sizeof(deviceHex), "%04x", device);

    // Vendors start a line; their devices follow, each on a line with one tab before it
    // (two tabs: a subsystem, not looked at).
    std::string vendorName, deviceName;
    std::istringstream lines(pciIds);
    std::string line;
    bool inVendor = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            if (inVendor) break;
            if (idIs(line, 0, vendorHex)) {
                vendorName = line.substr(6);
                inVendor = true;
            }
            continue;
        }
        if (inVendor && line.size() > 1 && line[1] != '\t' && idIs(line, 1, deviceHex)) {
            deviceName = line.substr(7);
            break;
        }
    }
    if (vendorName.empty()) return utf8ToWide(std::string("Vendor ") + vendorHex + " Device " + deviceHex);
    if (deviceName.empty()) return utf8ToWide(vendorName + " Device " + deviceHex);
    return utf8ToWide(vendorName + " " + deviceName);
}

std::uint32_t buildDateFromText(const std::string& text) {
    // yyyy-mm-dd anywhere.
    for (std::size_t i = 0; i + 10 <= text.size(); ++i) {
        const std::string s = text.substr(i, 10);
        if (s[4] != '-' || s[7] != '-') continue;
        const std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
        if (!isDigits(y) || !isDigits(m) || !isDigits(d)) continue;
        if (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) continue;
        int month = std::atoi(m.c_str()), day = std::atoi(d.c_str());
        if (month < 1 || month > 12 || day < 1 || day > 31) continue;
        return static_cast<std::uint32_t>(std::atoi(y.c_str()) * 10000 + month * 100 + day);
    }

    // A month name with its day beside it and a four-digit year after it; words are parted by
    // blanks and commas.
    std::string blanked = text;
    std::replace(blanked.begin(), blanked.end(), ',', ' ');
    std::istringstream in(blanked);
    const std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto dayOf = [](const std::string& w) { return isDigits(w) && w.size() <= 2 ? std::atoi(w.c_str()) : 0; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto found = std::find(std::begin(Months), std::end(Months), words[i]);
        if (found == std::end(Months)) continue;
        const int month = static_cast<int>(found - std::begin(Months)) + 1;
        int day = i + 1 < words.size() ? dayOf(words[i + 1]) : 0;
        if (day == 0 && i > 0) day = dayOf(words[i - 1]);
        if (day < 1 || day > 31) continue;
        const auto year = std::find_if(words.begin() + i + 1, words.end(), [](const std::string& w) {
            return w.size() == 4 && isDigits(w) && std::atoi(w.c_str()) >= 1970;
        });
        if (year == words.end()) continue;
        return static_cast<std::uint32_t>(std::atoi(year->c_str()) * 10000 + month * 100 + day);
    }
    return 0;
}

InventoryRecord collectSysfsInventory(const fs::path& root, NvidiaManagement& nvidia) {
    InventoryRecord record;
    std::error_code ec;
    std::vector<fs::path> devices(fs::directory_iterator(root / "sys/bus/pci/devices", ec), fs::directory_iterator());
    // Addresses are fixed-width hexadecimal (domain:bus:device.function): sorted as text,
    // they are in bus order.
    std::sort(devices.begin(), devices.end());
    // The PCI ID database (over a megabyte) is read when the first display controller needs
    // its name, never on a machine without one.
    std::optional<std::string> pciIds;
    // Facts shared by every device of one driver are read once, on first use.
    std::map<std::string, DriverFacts> drivers;
    const std::uint32_t kernelDate = buildDateFromText(firstLineOf(root / "proc/sys/kernel/version"));

    for (const fs::path& dir : devices) {
        if (record.delivered == MaxControllers) break;
        const std::string address = dir.filename().string();
        // Base class 0x03: VGA, XGA, 3D and other display controllers.
        const std::optional<std::uint64_t> pciClass = readNumber(dir / "class", 16);
        if (!pciClass || ((*pciClass >> 16) & 0xFF) != 0x03) continue;
        ++record.delivered;
        // A device without a bound kernel driver can't be used for anything.
        const std::string driver = boundDriver(dir);
        if (driver.empty()) continue;

        ControllerRecord controller;
        AdapterInfo& info = controller.adapter;
        DeviceIdentity& identity = info.identity;
        identity.pciAddress = parsePciAddress(address);
        const auto id = [&dir](const char* file) {
            return static_cast<std::uint16_t>(readNumber(dir / file, 16).value_or(0));
        };
        identity.pciVendorId = id("vendor");
        identity.pciDeviceId = id("device");
        identity.pciSubsystemId = (static_cast<std::uint32_t>(id("subsystem_device")) << 16) | id("subsystem_vendor");

        if (!pciIds) pciIds = pciIdsText(root);
        copyWide(info.caption, NameCapacity, pciDeviceName(*pciIds, identity.pciVendorId, identity.pciDeviceId));
        lowerAscii(info.caption, NameCapacity);
        info.vendor = classifyVendor(info.caption);
        // The Windows form of the Plug and Play identifier, with the PCI address as instance:
        // PCI\VEN_10DE&DEV_2504&SUBSYS_...&REV_A1\<address>.
        const auto revision = static_cast<unsigned>(readNumber(dir / "revision", 16).value_or(0) & 0xFF);
        char pnp[96];
        std::snprintf(pnp, sizeof(pnp), "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X\\", identity.pciVendorId,
                      identity.pciDeviceId, identity.pciSubsystemId, revision);
        copyWide(info.pnpDeviceId, NameCapacity, utf8ToWide(pnp + address));
        lowerAscii(info.pnpDeviceId, NameCapacity);

        // NVIDIA's management library is asked once per device of its own driver.
        const NvidiaManagement::DeviceState nv =
            driver == "nvidia" ? nvidia.device(address) : NvidiaManagement::DeviceState{};
        const std::optional<std::uint64_t> bytes =
            driver == "amdgpu" ? readNumber(dir / "mem_info_vram_total", 10) : nv.totalMemoryBytes;
        // Capped at 0xFFFFFFFF bytes, like the Windows count.
        if (bytes) info.memoryMb = static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes, 0xFFFFFFFFu)) >> 20;

        // NVIDIA's driver shows connectors to DRM only with kernel mode setting; without
        // them its management library knows whether a display is active.
        info.active = drivesDesktop(dir).value_or(nv.displayActive.value_or(false));

        auto [known, fresh] = drivers.try_emplace(driver);
        if (fresh) known->second = driverFactsOf(root, driver, kernelDate);
        const DriverFacts& facts = known->second;
        info.driverDate = facts.date;
        // An unknown version (empty) parses as 0.0.0.0.
        parseDriverVersion(facts.version.c_str(), info.driverVersion);
        record.controllers.push_back(controller);
    }
    return record;
}

InventoryRecord collectInventory() {
    RuntimeNvml nvidia;
    return collectSysfsInventory("/", nvidia);
}
