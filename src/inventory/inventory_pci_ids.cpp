#include "inventory/inventory_pci_ids.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "common/text.h"

namespace {

// Four hexadecimal digits at 'at' followed by the two blanks that end an ID.
bool isIdAt(const std::string& line, std::size_t at) {
    if (line.size() < at + 6) return false;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
    }
    return line[at + 4] == ' ' && line[at + 5] == ' ';
}

// The ID at 'at' is 'hex' (lower-case digits), in either case.
bool idIs(const std::string& line, std::size_t at, const char* hex) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (asciiLower(line[at + i]) != hex[i]) return false;
    }
    return true;
}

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
            if (isIdAt(line, 0) && idIs(line, 0, vendorHex)) {
                vendorName = line.substr(6);
                inVendor = true;
            }
            continue;
        }
        if (inVendor && line.size() > 1 && line[1] != '\t' && isIdAt(line, 1) && idIs(line, 1, deviceHex)) {
            deviceName = line.substr(7);
            break;
        }
    }
    if (vendorName.empty()) return utf8ToWide(std::string("Vendor ") + vendorHex + " Device " + deviceHex);
    if (deviceName.empty()) return utf8ToWide(vendorName + " Device " + deviceHex);
    return utf8ToWide(vendorName + " " + deviceName);
}
