#include "common/device_identity.h"

#include <algorithm>

#include "common/text.h"

namespace {

// Hexadecimal digits at 'at', exactly 'count' of them when 'count' is given, else 1 to 8.
template <typename Char>
bool hexAt(std::basic_string_view<Char> text, std::size_t& at, std::size_t count, std::uint32_t& value) {
    value = 0;
    std::size_t n = 0;
    // Eight digits fill the 32-bit value exactly, so none is shifted out. A ninth stays unread,
    // and parsePciAddress then rejects the text because it finds no ':' there.
    while (at < text.size() && (count == 0 ? n < 8 : n < count)) {
        const Char c = text[at];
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
    std::size_t at = id.find(key);
    if (at == std::wstring_view::npos) return 0;
    at += key.size();
    std::uint32_t value = 0;
    // A failed hexAt leaves the digits it did read in 'value': "ven_10&" must give 0, not 0x10.
    return hexAt(id, at, digits, value) ? value : 0;
}

}  // namespace

std::optional<PciAddress> parsePciAddress(std::string_view text) {
    PciAddress address;
    std::size_t at = 0;
    // The bounds test must precede text[at++], which checks the separator and steps over it.
    if (!hexAt(text, at, 0, address.domain) || at >= text.size() || text[at++] != ':') return std::nullopt;
    if (!hexAt(text, at, 2, address.bus) || at >= text.size() || text[at++] != ':') return std::nullopt;
    if (!hexAt(text, at, 2, address.device) || at >= text.size() || text[at++] != '.') return std::nullopt;
    if (!hexAt(text, at, 1, address.function) || at != text.size()) return std::nullopt;
    // The digit counts alone would admit device 0xFF and function 0xF; PCI has five bits for the
    // device and three for the function.
    if (address.device > 0x1F || address.function > 7) return std::nullopt;
    return address;
}

void readPnpIds(const wchar_t* lowerPnpDeviceId, DeviceIdentity& identity) {
    const std::wstring_view id(lowerPnpDeviceId);
    identity.pciVendorId = pnpField(id, L"ven_", 4);
    identity.pciDeviceId = pnpField(id, L"dev_", 4);
    identity.pciSubsystemId = pnpField(id, L"subsys_", 8);
}

std::wstring foldDeviceName(std::wstring_view name) {
    std::wstring text(name);
    for (wchar_t& c : text) c = asciiLower(c);
    // Each trademark sign becomes a blank; no sign ends with what another starts with, so
    // taking them one after the other finds every one.
    for (std::wstring_view mark : {L"(r)", L"(tm)", L"(c)", L"\u00AE", L"\u2122"}) {
        for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), L" ");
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
    std::ranges::replace(text, L'\t', L' ');
    const auto bothSpaces = [](wchar_t a, wchar_t b) { return a == L' ' && b == L' '; };
    text.erase(std::unique(text.begin(), text.end(), bothSpaces), text.end());
    text.erase(0, text.find_first_not_of(L' '));
    if (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}
