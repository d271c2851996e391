#include "inventory/inventory_display_match.h"

#include <string_view>

#include "common/text.h"

namespace {

// Walks the display devices for the first desktop device of the controller, marks the
// controller active when there is one and reads the version from that device's key.
void matchDesktopDevice(AdapterInfo& info, DisplayDeviceSource& displays, DriverKeyReader& keys) {
    DisplayDeviceRecord device;
    for (std::uint32_t index = 0;; ++index) {
        if (!displays.enumDisplayDevice(index, device)) return;  // none of them
        // Both texts are terminated within their arrays whatever the source delivered.
        device.deviceId[DisplayTextCapacity - 1] = L'\0';
        device.deviceKey[DisplayTextCapacity - 1] = L'\0';
        if ((device.stateFlags & DisplayAttachedToDesktop) == 0) continue;
        if ((device.stateFlags & DisplayMirroringDriver) != 0) continue;
        lowerAscii(device.deviceId, DisplayTextCapacity);
        // The whole device identifier anywhere in the controller's; the empty one is in
        // every text (compared here, not with the C runtime's search, whose handling of an
        // empty text differs between runtimes).
        if (std::wstring_view(info.pnpDeviceId).find(device.deviceId) != std::wstring_view::npos) break;
    }

    info.active = true;
    if (device.deviceKey[0] == L'\0') return;

    // The key's kernel name, opened under the local-machine hive without its prefix.
    constexpr std::wstring_view MachinePrefix = L"\\Registry\\Machine\\";
    std::wstring_view subkey = device.deviceKey;
    if (subkey.starts_with(MachinePrefix)) subkey.remove_prefix(MachinePrefix.size());
    if (!keys.openKey(subkey.data())) return;

    // One character beyond the 100 offered to the reads, so that a value filling all of
    // them is still a terminated text.
    wchar_t version[VersionBufferChars + 1] = {};
    keys.queryValue(L"DriverVersion", version, VersionBufferChars);
    if (version[0] == L'\0') keys.queryValue(L"ReleaseVersion", version, VersionBufferChars);
    version[VersionBufferChars] = L'\0';
    keys.closeKey();

    if (version[0] != L'\0') {
        const DriverVersionParts parts = parseDriverVersion(version);
        for (int i = 0; i < 4; ++i) info.driverVersion[i] = parts.part[i];
    }
}

}  // namespace

DisplayLookup matchDisplayDevice(AdapterInfo& info, DisplayDeviceSource& displays, DriverKeyReader& keys) {
    if (!displays.loadLibrary(DisplayLibraryName)) return DisplayLookup::LibraryMissing;
    const bool enumerable = displays.findEnumerator(DisplayEntryPointName);
    if (enumerable) matchDesktopDevice(info, displays, keys);
    displays.freeLibrary();
    return enumerable ? DisplayLookup::Enumerated : DisplayLookup::EntryPointMissing;
}
