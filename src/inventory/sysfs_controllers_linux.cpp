/*
 * Builds the Linux inventory from sysfs and procfs files below a given root. pciDisplays() finds
 * the display controllers and sorts them by address. scanDisplayControllers() then adds name,
 * memory, driver version, date and desktop use, choosing sources by the bound kernel driver.
 * collectSysfsInventory() turns the results into inventory records and drops devices without a
 * driver. Details that can't be read become empty values or zeros instead of errors. Facts shared
 * by several devices, such as the PCI ID text and the Mesa version of a driver, are read once per
 * scan and reused.
 */
#include "inventory/sysfs_controllers_linux.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "inventory/inventory.h"

namespace fs = std::filesystem;

namespace {

std::string firstLine(const std::string& text) {
    // Without a newline find() gives npos and substr() takes the whole text. The loop below strips
    // trailing white space, so that exact comparisons such as the one with "connected" work on the
    // result.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Empty when the file can't be read, its first line is blank or no number starts it; the caller
// picks the fallback. Base 16 accepts a 0x prefix, so "0x10de" gives 4318. Text after the digits
// is ignored.
std::optional<std::uint64_t> readNumber(const fs::path& path, int base) {
    std::optional<std::string> text = readWholeFile(path);
    if (!text) return std::nullopt;
    std::string line = firstLine(*text);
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
        // Comparing one character more than the key takes in the equals sign, so a longer key that
        // merely begins with DRIVER does not match.
        if (line.compare(0, key.size() + 1, key + "=") == 0) return firstLine(line.substr(key.size() + 1));
    }
    return {};
}

bool isDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A run of digits and dots with at least one dot: "550.54.14", "23.3.5".
bool isVersionText(const std::string& s) {
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.front())) ||
        !std::isdigit(static_cast<unsigned char>(s.back())))
        return false;
    bool dot = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            // Reading s[i + 1] stays in bounds: the last character was checked to be a digit, so a
            // dot is never last.
            if (s[i + 1] == '.') return false;
            dot = true;
        } else if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    // The dot is required so that a bare number in a text, such as the day 22 or the year 2024,
    // does not pass as a version.
    return dot;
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
        // The subsystem device goes before the subsystem vendor, the same order as in
        // pciSubsystemId. The text is 45 characters long, which fits the buffer with room to
        // spare.
        std::snprintf(text, sizeof(text), "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\", vendor, device,
                      subDevice, subVendor, revision);
        return utf8ToWide(std::string(text) + address);
    }
};

// The PCI devices of base class 0x03 (VGA, XGA, 3D and other display controllers), in bus order.
std::vector<PciDisplay> pciDisplays(const fs::path& root) {
    std::vector<PciDisplay> found;
    std::error_code ec;
    const fs::path devices = root / "sys/bus/pci/devices";
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty iteration instead of an exception, so a
    // root without a PCI bus has no displays.
    for (const fs::directory_entry& entry : fs::directory_iterator(devices, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Addresses are fixed-width hexadecimal (domain:bus:device.function): sorted as text,
    // they are in bus order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path dir = devices / name;
        std::optional<std::uint64_t> pciClass = readNumber(dir / "class", 16);
        // The class holds base class, subclass and interface in one byte each: 0x030200 >> 16 is
        // 0x03 and is kept, 0x020000 gives 0x02 and is skipped. A device without a readable class
        // is skipped too.
        if (!pciClass || ((*pciClass >> 16) & 0xFF) != 0x03) continue;
        PciDisplay d;
        d.address = name;
        d.dir = dir;
        // An ID that can't be read becomes 0 and the device stays in the list.
        d.vendor = static_cast<std::uint16_t>(readNumber(dir / "vendor", 16).value_or(0));
        d.device = static_cast<std::uint16_t>(readNumber(dir / "device", 16).value_or(0));
        d.subVendor = static_cast<std::uint16_t>(readNumber(dir / "subsystem_vendor", 16).value_or(0));
        d.subDevice = static_cast<std::uint16_t>(readNumber(dir / "subsystem_device", 16).value_or(0));
        d.revision = static_cast<std::uint8_t>(readNumber(dir / "revision", 16).value_or(0));
        // Without a DRIVER line the name stays empty, and collectSysfsInventory() later leaves the
        // device out.
        d.driver = ueventValue(readWholeFile(dir / "uevent").value_or(""), "DRIVER");
        found.push_back(std::move(d));
    }
    return found;
}

std::string pciIdsText(const fs::path& root) {
    for (const char* place : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"}) {
        // The first file that can be read wins; the places are not merged.
        if (std::optional<std::string> text = readWholeFile(root / place)) return *text;
    }
    return {};
}

// Folders that hold Mesa's drivers.
const char* const MesaDriverFolders[] = {"usr/lib/x86_64-linux-gnu/dri", "usr/lib64/dri", "usr/lib/dri"};

// Mesa's drivers for a kernel driver, most likely first.
std::vector<std::string> mesaDriversFor(const std::string& kernelDriver) {
    // The order matters, because installedMesaVersion() returns the first version it finds. A
    // driver not listed here is tried under its own name, so nouveau leads to nouveau_dri.so.
    if (kernelDriver == "i915" || kernelDriver == "xe") return {"iris", "crocus", "i965"};
    if (kernelDriver == "amdgpu") return {"radeonsi"};
    if (kernelDriver == "radeon") return {"radeonsi", "r600", "r300"};
    return {kernelDriver};
}

// The version of the installed Mesa that serves the kernel driver; empty when none does.
std::string installedMesaVersion(const fs::path& root, const std::string& kernelDriver) {
    for (const char* folder : MesaDriverFolders) {
        for (const std::string& name : mesaDriversFor(kernelDriver)) {
            const fs::path file = root / folder / (name + "_dri.so");
            std::error_code ec;
            // The driver's own file must exist before a libgallium beside the folder counts, so
            // that library alone does not give a version.
            if (!fs::exists(file, ec)) continue;
            std::string version = mesaVersionIn(file);
            if (!version.empty()) return version;
            // Newer Mesa keeps its drivers in one library named after the release,
            // libgallium-<version>.so, beside the driver folder.
            for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path().parent_path(), ec)) {
                const std::string lib = entry.path().filename().string();
                if (lib.rfind("libgallium-", 0) != 0) continue;
                std::size_t end = std::strlen("libgallium-");
                while (end < lib.size() && (std::isdigit(static_cast<unsigned char>(lib[end])) || lib[end] == '.')) ++end;
                // For libgallium-24.2.8.so the scan also takes the dot before "so" and yields
                // "24.2.8."; the loop below removes that last dot, which isVersionText() would
                // refuse.
                std::string candidate = lib.substr(std::strlen("libgallium-"), end - std::strlen("libgallium-"));
                while (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
                if (isVersionText(candidate)) return candidate;
            }
        }
    }
    return {};
}

// NVIDIA's kernel module: version and build date from /proc/driver/nvidia/version
// ("NVRM version: NVIDIA UNIX x86_64 Kernel Module  550.54.14  Thu Feb 22 01:44:30 UTC 2024"),
// else the version alone from the module's sysfs entry.
void nvidiaDriver(const fs::path& root, LinuxController& c) {
    if (std::optional<std::string> text = readWholeFile(root / "proc/driver/nvidia/version")) {
        const std::string line = firstLine(*text);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // In the sample line x86_64 fails because it starts with a letter, so 550.54.14 is the
            // first word to pass.
            if (isVersionText(word)) {
                c.driverVersion = utf8ToWide(word);
                break;
            }
        }
        // The date is kept even when this line names no version and the sysfs entry has to supply
        // it.
        c.driverDate = buildDateFromText(line);
        if (!c.driverVersion.empty()) return;
    }
    if (std::optional<std::string> text = readWholeFile(root / "sys/module/nvidia/version")) {
        const std::string version = firstLine(*text);
        if (isVersionText(version)) c.driverVersion = utf8ToWide(version);
    }
}

// card0 passes, while renderD128 and card0-DP-1 do not, so render nodes and connectors are not
// taken for cards.
bool isCardName(const std::string& name) { return name.size() > 4 && name.compare(0, 4, "card") == 0 && isDigits(name.substr(4)); }

// The filter is a plain function pointer and can't capture anything, so context hands it the one
// string it may need. A missing folder gives an empty list.
std::vector<fs::path> sortedEntries(const fs::path& dir, bool (*keep)(const std::string&, const std::string&),
                                    const std::string& context) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        if (keep(entry.path().filename().string(), context)) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        // Shorter names go first, which puts card2 before card10; plain text order would reverse
        // them.
        const std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return out;
}

// A connector of one of the device's DRM cards is connected and enabled. 'anyConnector'
// tells whether the device shows DRM any connector at all.
bool connectorDrivesDesktop(const PciDisplay& d, bool& anyConnector) {
    anyConnector = false;
    bool drives = false;
    auto cards = sortedEntries(d.dir / "drm", [](const std::string& n, const std::string&) { return isCardName(n); }, {});
    for (const fs::path& card : cards) {
        // The hyphen is part of the prefix, so that connectors such as card0-DP-1 are told from
        // the other entries in the card's folder.
        const std::string prefix = card.filename().string() + "-";
        auto connectors = sortedEntries(
            card, [](const std::string& n, const std::string& p) { return n.size() > p.size() && n.compare(0, p.size(), p) == 0; },
            prefix);
        for (const fs::path& connector : connectors) {
            // Set before the state is read: a connector that is unplugged or unreadable still
            // counts as shown to DRM, and the caller then does not fall back to the management
            // library.
            anyConnector = true;
            const bool connected = firstLine(readWholeFile(connector / "status").value_or("")) == "connected";
            const bool enabled = firstLine(readWholeFile(connector / "enabled").value_or("")) == "enabled";
            if (connected && enabled) drives = true;
        }
    }
    return drives;
}

}  // namespace

// Works in one pass, relying on the layout of pci.ids: a line without a tab starts a vendor, one
// tab marks a device of that vendor and two tabs a subsystem of that device. Device lines are
// therefore compared only after the wanted vendor was found.
std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device) {
    char vendorHex[8], deviceHex[8];
    std::snprintf(vendorHex, sizeof(vendorHex), "%04x", vendor);
    std::snprintf(deviceHex, sizeof(deviceHex), "%04x", device);
    auto isHex4 = [](const std::string& s, std::size_t at) {
        // Four digits and two spaces are read from 'at', so six characters must be there.
        if (s.size() < at + 6) return false;
        for (std::size_t i = at; i < at + 4; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
        }
        return s[at + 4] == ' ' && s[at + 5] == ' ';
    };
    auto lower = [](std::string s) {
        for (char& ch : s) ch = asciiLower(ch);
        return s;
    };

    std::string vendorName, deviceName;
    std::istringstream lines(pciIds);
    std::string line;
    bool inVendor = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            // The next vendor's line ends the block, so the device is not listed. Going on could
            // match the same device number under another vendor.
            if (inVendor) break;
            if (isHex4(line, 0) && lower(line.substr(0, 4)) == vendorHex) {
                vendorName = line.substr(6);
                inVendor = true;
            }
            continue;
        }
        if (inVendor && line.size() > 1 && line[1] != '\t' && isHex4(line, 1) && lower(line.substr(1, 4)) == deviceHex) {
            // In "\t2504  Name" the digits stand at 1 to 4 and the spaces at 5 and 6, so the name
            // starts at 7.
            deviceName = line.substr(7);
            break;
        }
    }
    if (vendorName.empty()) return utf8ToWide(std::string("Vendor ") + vendorHex + " Device " + deviceHex);
    if (deviceName.empty()) return utf8ToWide(vendorName + " Device " + deviceHex);
    return utf8ToWide(vendorName + " " + deviceName);
}

// Makes two passes: a numeric date wins wherever it stands, and month names are tried only when no
// valid one is found. The result is packed by decimal places, so 2024-02-01 becomes 20240201 and
// later dates are larger numbers.
std::uint32_t buildDateFromText(const std::string& text) {
    // yyyy-mm-dd anywhere.
    for (std::size_t i = 0; i + 10 <= text.size(); ++i) {
        const std::string s = text.substr(i, 10);
        if (s[4] != '-' || s[7] != '-') continue;
        const std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
        if (!isDigits(y) || !isDigits(m) || !isDigits(d)) continue;
        // Refuses a year that is the tail of a longer number, as in 12024-02-01.
        if (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) continue;
        int month = std::atoi(m.c_str()), day = std::atoi(d.c_str());
        if (month < 1 || month > 12 || day < 1 || day > 31) continue;
        return static_cast<std::uint32_t>(std::atoi(y.c_str()) * 10000 + month * 100 + day);
    }

    // A month name with its day beside it and a four-digit year after it.
    std::vector<std::string> words;
    std::string word;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch)) || ch == ',') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) words.push_back(word);
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 0 stands for "not a day": a time such as 01:44:30 and a year such as 2024 both give it.
    auto dayOf = [](const std::string& w) { return isDigits(w) && w.size() <= 2 ? std::atoi(w.c_str()) : 0; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        int month = 0;
        for (int m = 0; m < 12; ++m) {
            if (words[i] == Months[m]) month = m + 1;
        }
        if (month == 0) continue;
        // "Feb 22" takes the word after the month. In "22 Feb 2024" that word is a year and gives
        // 0, so the word before is used.
        int day = i + 1 < words.size() ? dayOf(words[i + 1]) : 0;
        if (day == 0 && i > 0) day = dayOf(words[i - 1]);
        if (day < 1 || day > 31) continue;
        for (std::size_t k = i + 1; k < words.size(); ++k) {
            if (words[k].size() == 4 && isDigits(words[k])) {
                int year = std::atoi(words[k].c_str());
                // "Thu Feb 22 01:44:30 UTC 2024" gives 20240000 + 200 + 22 = 20240222. A
                // four-digit word below 1970 is passed over and the search goes on to the right.
                if (year >= 1970) return static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
            }
        }
    }
    return 0;
}

// Searches the file as raw bytes in pieces of 1 MiB, so memory use does not grow with the driver's
// size. The window holds the new piece and up to 64 bytes kept from before it.
std::string mesaVersionIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    const std::string marker = "Mesa ";
    std::string window;
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        // "Mesa " followed by other words gives an empty candidate, and the search moves on to the
        // next occurrence.
        for (std::size_t at = window.find(marker); at != std::string::npos; at = window.find(marker, at + 1)) {
            std::size_t end = at + marker.size();
            while (end < window.size() && (std::isdigit(static_cast<unsigned char>(window[end])) || window[end] == '.')) ++end;
            // The stream stays true until a read meets the end of the file. Until then a version
            // touching the window's end is put off to the next round, since "23.3" might go on as
            // "23.3.5"; in the last piece it is accepted as it stands.
            if (end == window.size() && in) break;  // may go on in the next chunk
            std::string candidate = window.substr(at + marker.size(), end - at - marker.size());
            while (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
            if (isVersionText(candidate)) return candidate;
        }
        // Keep a tail long enough for a marker and a version cut at the chunk's end.
        if (window.size() > 64) window.erase(0, window.size() - 64);
    }
    return {};
}

std::vector<LinuxController> scanDisplayControllers(const fs::path& root, NvidiaManagement& nvidia) {
    std::vector<LinuxController> controllers;
    std::vector<PciDisplay> displays = pciDisplays(root);
    if (displays.empty()) return controllers;
    // Only the first controllers in bus order are read, as many as the inventory takes.
    if (displays.size() > MaxControllers) displays.resize(MaxControllers);
    // Facts shared by every device of one driver are read once per run.
    std::map<std::string, std::wstring> mesaVersions;
    std::optional<LinuxController> nvidiaFacts;
    const std::string pciIds = pciIdsText(root);
    const std::uint32_t kernelDate = buildDateFromText(firstLine(readWholeFile(root / "proc/sys/kernel/version").value_or("")));

    for (const PciDisplay& d : displays) {
        LinuxController c;
        c.address = d.address;
        c.driver = d.driver;
        c.caption = pciDeviceName(pciIds, d.vendor, d.device);
        c.pnpDeviceId = d.pnpDeviceId();
        c.identity.pciAddress = parsePciAddress(d.address);
        c.identity.pciVendorId = d.vendor;
        c.identity.pciDeviceId = d.device;
        // Subsystem device 0x3975 and subsystem vendor 0x1458 give 0x39751458.
        c.identity.pciSubsystemId = (static_cast<std::uint32_t>(d.subDevice) << 16) | d.subVendor;

        // NVIDIA's management library is asked once per device of its own driver.
        const NvidiaManagement::DeviceState nv =
            d.driver == "nvidia" ? nvidia.device(d.address) : NvidiaManagement::DeviceState{};
        // Stays empty for other drivers, so their memory counts as unknown and not as zero.
        std::optional<std::uint64_t> bytes;
        if (d.driver == "amdgpu") bytes = readNumber(d.dir / "mem_info_vram_total", 10);
        else if (d.driver == "nvidia") bytes = nv.totalMemoryBytes;
        // 12 GiB is 12884901888 bytes and is stored as 4294967295; a plain cast to 32 bits would
        // give 0.
        if (bytes) c.memoryBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes, 0xFFFFFFFFu));

        bool anyConnector = false;
        c.drivesDesktop = connectorDrivesDesktop(d, anyConnector);
        // NVIDIA's driver shows connectors to DRM only with kernel mode setting; without
        // them its management library knows whether a display is active.
        if (!anyConnector && d.driver == "nvidia") c.drivesDesktop = nv.displayActive.value_or(false);

        if (d.driver == "nvidia") {
            // emplace() stores empty facts and passes them on to be filled, so the files are read
            // for the first NVIDIA device only, even when they yield nothing.
            if (!nvidiaFacts) nvidiaDriver(root, nvidiaFacts.emplace());
            c.driverVersion = nvidiaFacts->driverVersion;
            c.driverDate = nvidiaFacts->driverDate;
        } else if (!d.driver.empty()) {
            // A driver of the kernel: the user-space half is Mesa, the kernel half is as
            // old as the kernel's build.
            auto mesa = mesaVersions.find(d.driver);
            if (mesa == mesaVersions.end()) {
                // An empty version is stored as well, so a driver without an installed Mesa is not
                // searched for again.
                mesa = mesaVersions.emplace(d.driver, utf8ToWide(installedMesaVersion(root, d.driver))).first;
            }
            c.driverVersion = mesa->second;
            c.driverDate = kernelDate;
        }
        controllers.push_back(std::move(c));
    }
    return controllers;
}

InventoryRecord collectSysfsInventory(const fs::path& root, NvidiaManagement& nvidia) {
    InventoryRecord record;
    // NVIDIA's kernel module reports its version in NVIDIA's own numbering.
    record.windowsVersionForm = false;

    std::vector<LinuxController> found = scanDisplayControllers(root, nvidia);
    if (found.size() > MaxControllers) found.resize(MaxControllers);
    // Counted before devices without a driver are skipped, so it can be larger than the number of
    // records.
    record.delivered = found.size();

    for (const LinuxController& c : found) {
        // A device without a bound kernel driver can't be used for anything.
        if (c.driver.empty()) continue;
        ControllerRecord controller;
        AdapterInfo& info = controller.adapter;
        copyWide(info.caption, NameCapacity, c.caption);
        lowerAscii(info.caption, NameCapacity);
        // Works on the copied and lower-cased caption, so it has to follow the two calls above.
        info.vendor = classifyVendor(info.caption);
        // Shifting by 20 turns bytes into MiB. A count at the cap gives 4095, so larger cards all
        // show that value.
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
    // The object must outlive the scan, which borrows it by reference. Its destructor shuts the
    // library down when this function returns.
    std::unique_ptr<NvidiaManagement> nvidia = runtimeNvidiaManagement();
    return collectSysfsInventory("/", *nvidia);
}
