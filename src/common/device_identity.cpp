#include "common/device_identity.h"

#include <cstdio>
#include <cwchar>

#include "common/text.h"

namespace {

// Hexadecimal digits at 'at', exactly 'count' of them when 'count' is given, else 1 to 8.
bool hexAt(std::string_view text, std::size_t& at, std::size_t count, std::uint32_t& value) {
    value = 0;
    std::size_t n = 0;
    while (at < text.size() && (count == 0 ? n < 8 : n < count)) {
        const char c = text[at];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else break;
        value = value * 16 + digit;
        ++at;
        ++n;
    }
    return count == 0 ? n > 0 : n == count;
}

// The hexadecimal number right after 'key' in a lowered Plug and Play identifier; 0 when
// the key is missing or not followed by 'digits' hexadecimal digits.
std::uint32_t pnpField(std::wstring_view id, std::wstring_view key, std::size_t digits) {
    const std::size_t at = id.find(key);
    if (at == std::wstring_view::npos) return 0;
    std::string narrow;
    for (std::size_t i = at + key.size(); i < id.size() && narrow.size() < digits; ++i) {
        narrow += id[i] < 0x80 ? static_cast<char>(id[i]) : '?';
    }
    std::size_t pos = 0;
    std::uint32_t value = 0;
    return hexAt(narrow, pos, digits, value) ? value : 0;
}

bool isTrademark(std::wstring_view text, std::size_t at, std::size_t& length) {
    for (std::wstring_view mark : {std::wstring_view(L"(r)"), std::wstring_view(L"(tm)"), std::wstring_view(L"(c)")}) {
        if (text.substr(at, mark.size()) == mark) {
            length = mark.size();
            return true;
        }
    }
    if (text[at] == L'\u00AE' || text[at] == L'\u2122') {
        length = 1;
        return true;
    }
    return false;
}

}  // namespace

std::optional<PciAddress> parsePciAddress(std::string_view text) {
    PciAddress address;
    std::size_t at = 0;
    if (!hexAt(text, at, 0, address.domain) || at >= text.size() || text[at++] != ':') return std::nullopt;
    if (!hexAt(text, at, 2, address.bus) || at >= text.size() || text[at++] != ':') return std::nullopt;
    if (!hexAt(text, at, 2, address.device) || at >= text.size() || text[at++] != '.') return std::nullopt;
    if (!hexAt(text, at, 1, address.function) || at != text.size()) return std::nullopt;
    if (address.device > 0x1F || address.function > 7) return std::nullopt;
    return address;
}

std::string formatPciAddress(const PciAddress& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", a.domain, a.bus, a.device, a.function);
    return text;
}

bool isPciId(std::uint32_t id) { return id != 0 && id < 0xFFFF; }

bool isLuid(const AdapterLuid& luid) { return luid != AdapterLuid{}; }

void readPnpIds(const wchar_t* lowerPnpDeviceId, DeviceIdentity& identity) {
    const std::wstring_view id(lowerPnpDeviceId);
    identity.pciVendorId = pnpField(id, L"ven_", 4);
    identity.pciDeviceId = pnpField(id, L"dev_", 4);
    identity.pciSubsystemId = pnpField(id, L"subsys_", 8);
}

std::wstring foldDeviceName(std::wstring_view name) {
    std::wstring lowered(name);
    for (wchar_t& c : lowered) c = asciiLower(c);
    std::wstring text;
    for (std::size_t i = 0; i < lowered.size();) {
        std::size_t length = 0;
        if (isTrademark(lowered, i, length)) {
            text += L' ';
            i += length;
        } else {
            text += lowered[i++];
        }
    }
    // "geforce rtx 3060/pcie/sse2": each trailing "/word" without blanks goes.
    for (;;) {
        while (!text.empty() && text.back() == L' ') text.pop_back();
        const std::size_t slash = text.rfind(L'/');
        if (slash == std::wstring::npos || slash + 1 == text.size()) break;
        if (text.find(L' ', slash) != std::wstring::npos) break;
        text.erase(slash);
    }
    std::wstring folded;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t') {
            if (!folded.empty() && folded.back() != L' ') folded += L' ';
        } else {
            folded += c;
        }
    }
    while (!folded.empty() && folded.back() == L' ') folded.pop_back();
    return folded;
}
