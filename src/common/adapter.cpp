#include "common/adapter.h"

#include <climits>
#include <cwchar>

#include "common/text.h"

namespace {

// The one candidate for which 'named' holds; nothing when none or several do.
template <class Named>
std::optional<std::size_t> onlyOne(const std::vector<std::size_t>& candidates, Named named) {
    std::optional<std::size_t> found;
    for (std::size_t index : candidates) {
        if (!named(index)) continue;
        if (found) return std::nullopt;
        found = index;
    }
    return found;
}

// The first candidate for which 'named' holds.
template <class Named>
std::optional<std::size_t> firstOf(const std::vector<std::size_t>& candidates, Named named) {
    for (std::size_t index : candidates) {
        if (named(index)) return index;
    }
    return std::nullopt;
}

// The identity order shared by the OpenGL adapter and the Vulkan device tie: LUID, PCI
// address, then vendor and device IDs held by exactly one candidate.
AdapterPick namedByIdentity(const std::vector<AdapterInfo>& list, const std::vector<std::size_t>& candidates,
                            const DeviceIdentity& driver) {
    if (driver.luid && isLuid(*driver.luid)) {
        auto found = firstOf(candidates, [&](std::size_t i) { return list[i].identity.luid == driver.luid; });
        if (found) return {found, AdapterChoice::Luid};
    }
    if (driver.pciAddress) {
        auto found = firstOf(candidates, [&](std::size_t i) { return list[i].identity.pciAddress == driver.pciAddress; });
        if (found) return {found, AdapterChoice::PciAddress};
    }
    if (isPciId(driver.pciVendorId) && isPciId(driver.pciDeviceId)) {
        auto found = onlyOne(candidates, [&](std::size_t i) {
            return list[i].identity.pciVendorId == driver.pciVendorId && list[i].identity.pciDeviceId == driver.pciDeviceId;
        });
        if (found) return {found, AdapterChoice::PciIds};
    }
    return {};
}

}  // namespace

AdapterPick pickAdapterOfVendor(const std::vector<AdapterInfo>& list, GpuVendor vendor) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].vendor == vendor) return {i, AdapterChoice::FirstOfVendor};
    }
    return {};
}

AdapterPick pickAdapterOfDriver(const std::vector<AdapterInfo>& list, GpuVendor vendor, const DeviceIdentity& driver,
                                const std::optional<std::string>& rendererText) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].vendor == vendor) candidates.push_back(i);
    }
    if (candidates.empty()) return {};
    // With one adapter of the vendor there is nothing to decide.
    if (candidates.size() == 1) return {candidates.front(), AdapterChoice::OnlyOfVendor};

    AdapterPick pick = namedByIdentity(list, candidates, driver);
    if (pick.index) return pick;
    if (rendererText && !rendererText->empty()) {
        const std::wstring renderer = foldDeviceName(widenBytes(*rendererText));
        if (!renderer.empty()) {
            auto found = onlyOne(candidates, [&](std::size_t i) { return foldDeviceName(list[i].caption) == renderer; });
            if (found) return {found, AdapterChoice::RendererName};
        }
    }
    return {candidates.front(), AdapterChoice::FirstOfVendor};
}

AdapterPick pickAdapterOfDevice(const std::vector<AdapterInfo>& list, const DeviceIdentity& device) {
    std::vector<std::size_t> candidates(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) candidates[i] = i;
    return namedByIdentity(list, candidates, device);
}

void lowerAscii(wchar_t* text, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity && text[i] != L'\0'; ++i) {
        text[i] = asciiLower(text[i]);
    }
}

GpuVendor classifyVendor(const wchar_t* text) {
    auto has = [text](const wchar_t* part) { return std::wcsstr(text, part) != nullptr; };
    if (has(L"nvidia")) return GpuVendor::Nvidia;
    if (has(L"intel")) return GpuVendor::Intel;
    if (has(L"microsoft")) return GpuVendor::Microsoft;
    if (has(L"amd") || has(L"ati ") || has(L"radeon")) return GpuVendor::Amd;
    return GpuVendor::Unknown;
}

std::int32_t textToInt(const wchar_t* text) {
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r' || *p == L'\v' || *p == L'\f') ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = *p == L'-';
        ++p;
    }
    long long value = 0;
    bool saturated = false;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (!saturated) {
            value = value * 10 + (*p - L'0');
            if (value > static_cast<long long>(INT_MAX) + 1) saturated = true;
        }
    }
    if (negative) {
        value = -value;
        if (saturated || value < INT_MIN) return INT_MIN;
        return static_cast<std::int32_t>(value);
    }
    if (saturated || value > INT_MAX) return INT_MAX;
    return static_cast<std::int32_t>(value);
}

DriverVersionParts parseDriverVersion(const wchar_t* text) {
    wchar_t work[NameCapacity] = {};
    std::size_t n = 0;
    for (; n + 1 < NameCapacity && text[n] != L'\0'; ++n) work[n] = text[n] == L'-' ? L'.' : text[n];
    work[n] = L'\0';

    DriverVersionParts parts;
    int index = 0;
    std::size_t i = 0;
    while (index < 4) {
        while (work[i] == L'.') ++i;  // runs of separators count as one, none at the start
        if (work[i] == L'\0') break;
        std::size_t start = i;
        while (work[i] != L'\0' && work[i] != L'.') ++i;
        wchar_t saved = work[i];
        work[i] = L'\0';
        parts.part[index++] = textToInt(work + start);
        work[i] = saved;
    }
    return parts;
}

void normalizeNvidiaVersion(AdapterInfo& info) {
    if (info.vendor != GpuVendor::Nvidia) return;
    auto c = static_cast<std::uint32_t>(info.driverVersion[2]);
    auto d = static_cast<std::uint32_t>(info.driverVersion[3]);
    info.driverVersion[0] = static_cast<std::int32_t>((c % 10) * 100 + d / 100);
    info.driverVersion[1] = static_cast<std::int32_t>(d % 100);
    info.driverVersion[2] = 0;
    info.driverVersion[3] = 0;
}
