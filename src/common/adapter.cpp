/*
 * Matches what a graphics driver says about itself to an entry of the adapter list, and returns
 * that entry's index with the rule that decided. Both driver-side lookups collect candidate
 * indexes and pass them to one shared identity match, which tries the strongest evidence first.
 * The OpenGL lookup stays within one vendor and falls back to a name match, then to list order;
 * the Vulkan one searches the whole list and would rather return nothing than guess.
 */
#include "common/adapter.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"

namespace {

// The first candidate for which 'named' holds; with 'unique', only when no other one does.
template <class Named>
std::optional<std::size_t> firstNamed(const std::vector<std::size_t>& candidates, bool unique, Named named) {
    std::optional<std::size_t> found;
    for (std::size_t index : candidates) {
        if (!named(index)) continue;
        // A second match settles it: with candidates 0, 2 and 5 where 2 and 5 match, the unique
        // search gives nothing and the other gives 2.
        if (found) return unique ? std::nullopt : found;
        found = index;
    }
    return found;
}

// The identity order the OpenGL adapter and the Vulkan device share (adapter.h).
AdapterPick namedByIdentity(const std::vector<AdapterInfo>& list, const std::vector<std::size_t>& candidates,
                            const DeviceIdentity& driver) {
    // Testing the driver's side first is needed because two empty optionals compare equal: an
    // unknown LUID would otherwise match the first adapter whose LUID is unknown too. The PCI
    // address below is guarded for the same reason.
    if (driver.luid && isLuid(*driver.luid)) {
        auto found = firstNamed(candidates, false, [&](std::size_t i) { return list[i].identity.luid == driver.luid; });
        if (found) return {found, AdapterChoice::Luid};
    }
    if (driver.pciAddress) {
        auto found = firstNamed(candidates, false,
                                [&](std::size_t i) { return list[i].identity.pciAddress == driver.pciAddress; });
        if (found) return {found, AdapterChoice::PciAddress};
    }
    // Two cards of the same model share these IDs, so a match counts only when it is the sole one.
    if (isPciId(driver.pciVendorId) && isPciId(driver.pciDeviceId)) {
        auto found = firstNamed(candidates, true, [&](std::size_t i) {
            return list[i].identity.pciVendorId == driver.pciVendorId && list[i].identity.pciDeviceId == driver.pciDeviceId;
        });
        if (found) return {found, AdapterChoice::PciIds};
    }
    return {};
}

}  // namespace

AdapterPick pickAdapterOfVendor(const std::vector<AdapterInfo>& list, GpuVendor vendor) {
    const auto it = std::ranges::find(list, vendor, &AdapterInfo::vendor);
    if (it == list.end()) return {};
    return {static_cast<std::size_t>(it - list.begin()), AdapterChoice::FirstOfVendor};
}

AdapterPick pickAdapterOfDriver(const std::vector<AdapterInfo>& list, GpuVendor vendor, const DeviceIdentity& driver,
                                const std::optional<std::string>& rendererText) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Candidates hold indexes into the full list, so a chosen one can be returned as it is.
        if (list[i].vendor == vendor) candidates.push_back(i);
    }
    // Past this point and the next test there are at least two candidates, which the fallback's
    // front() relies on.
    if (candidates.empty()) return {};
    // With one adapter of the vendor there is nothing to decide.
    if (candidates.size() == 1) return {candidates.front(), AdapterChoice::OnlyOfVendor};

    AdapterPick pick = namedByIdentity(list, candidates, driver);
    if (pick.index) return pick;
    // No renderer text, or one that folds to nothing, names no adapter.
    const std::wstring renderer = foldDeviceName(widenBytes(rendererText.value_or("")));
    // An empty name must not be compared, as it would equal a caption that also folds to nothing.
    if (!renderer.empty()) {
        auto found = firstNamed(candidates, true,
                                [&](std::size_t i) { return foldDeviceName(list[i].caption) == renderer; });
        if (found) return {found, AdapterChoice::RendererName};
    }
    return {candidates.front(), AdapterChoice::FirstOfVendor};
}

AdapterPick pickAdapterOfDevice(const std::vector<AdapterInfo>& list, const DeviceIdentity& device) {
    std::vector<std::size_t> candidates(list.size());
    // Fills in 0, 1, 2 and so on, making every adapter a candidate whatever its vendor; an empty
    // list leaves none and gives no pick.
    std::iota(candidates.begin(), candidates.end(), std::size_t{0});
    return namedByIdentity(list, candidates, device);
}
