#include "common/adapter.h"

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
