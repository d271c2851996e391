#include "inventory/inventory_wmi_query.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"

namespace {

// Reads the six properties of one controller into the record. Returns false when the
// controller is to be left out of the inventory.
bool readController(ControllerSource& source, std::size_t object, ControllerRecord& record) {
    using Kind = PropertyValue::Kind;
    AdapterInfo& info = record.adapter;
    // Reads one property by its WMI name; a failed read is noted in the controller's record.
    const auto read = [&](ControllerProperty property, const wchar_t* name) {
        PropertyValue value = source.readProperty(object, name);
        if (value.kind == Kind::Failed) record.failedReads |= propertyBit(property);
        return value;
    };

    PropertyValue v = read(ControllerProperty::Status, L"ConfigManagerErrorCode");
    // A controller the system marks with a configuration-manager error (disabled, failed,
    // no driver) is skipped. A code that fails to read, or reads as null, keeps it.
    if (v.kind == Kind::Number && v.number.value_or(0) != 0) return false;

    v = read(ControllerProperty::Caption, L"Caption");
    if (v.kind == Kind::String) {
        copyWide(info.caption, NameCapacity, v.text);
        lowerAscii(info.caption, NameCapacity);
        info.vendor = classifyVendor(info.caption);
    }

    v = read(ControllerProperty::Memory, L"AdapterRAM");
    // Sizes of 2 GB and more arrive as negative signed numbers: their 32 bits are the
    // unsigned byte count.
    if (v.number) info.memoryMb = *v.number >> 20;

    v = read(ControllerProperty::DriverDate, L"DriverDate");
    // The date-time text begins with yyyymmdd; time and time zone are ignored.
    if (v.kind == Kind::String && v.text.size() >= 8) {
        info.driverDate = static_cast<std::uint32_t>(textToInt(v.text.substr(0, 8).c_str()));
    }

    v = read(ControllerProperty::DriverVersion, L"DriverVersion");
    if (v.kind == Kind::String) {
        parseDriverVersion(v.text.c_str(), info.driverVersion);
    }

    v = read(ControllerProperty::DeviceId, L"PNPDeviceID");
    if (v.kind == Kind::String) {
        copyWide(info.pnpDeviceId, NameCapacity, v.text);
        lowerAscii(info.pnpDeviceId, NameCapacity);
        readPnpIds(info.pnpDeviceId, info.identity);
    }
    return true;
}

// matchDisplayDevice's walk, once the enumeration could be reached.
void matchDesktopDevice(AdapterInfo& info, DisplayDeviceSource& displays) {
    DisplayDeviceRecord device;
    for (std::uint32_t index = 0;; ++index) {
        if (!displays.enumDisplayDevice(index, device)) return;  // none of them
        if ((device.stateFlags & DisplayAttachedToDesktop) == 0) continue;
        if ((device.stateFlags & DisplayMirroringDriver) != 0) continue;
        for (wchar_t& c : device.deviceId) c = asciiLower(c);
        // The whole device identifier anywhere in the controller's; the empty one is in
        // every text (compared here, not with the C runtime's search, whose handling of an
        // empty text differs between runtimes).
        if (std::wstring_view(info.pnpDeviceId).find(device.deviceId) != std::wstring_view::npos) break;
    }

    info.active = true;
    if (device.deviceKey.empty()) return;

    // The key's kernel name, opened under the local-machine hive without its prefix.
    constexpr std::wstring_view MachinePrefix = L"\\Registry\\Machine\\";
    std::wstring_view subkey = device.deviceKey;
    if (subkey.starts_with(MachinePrefix)) subkey.remove_prefix(MachinePrefix.size());
    if (!displays.openKey(subkey.data())) return;

    // The version text: 100 wide characters offered to the reads (200 bytes), and one more,
    // so that a value filling all of them is still a terminated text.
    constexpr std::size_t VersionChars = 100;
    wchar_t version[VersionChars + 1] = {};
    displays.queryValue(L"DriverVersion", version, VersionChars);
    if (version[0] == L'\0') displays.queryValue(L"ReleaseVersion", version, VersionChars);
    displays.closeKey();

    if (version[0] != L'\0') {
        parseDriverVersion(version, info.driverVersion);
    }
}

}  // namespace

DisplayLookup matchDisplayDevice(AdapterInfo& info, DisplayDeviceSource& displays) {
    const DisplayLookup lookup = displays.open(L"user32.dll", "EnumDisplayDevicesW");
    if (lookup == DisplayLookup::LibraryMissing) return lookup;
    if (lookup == DisplayLookup::Enumerated) matchDesktopDevice(info, displays);
    displays.close();
    return lookup;
}

InventoryRecord collectWmiInventory(ControllerSource& source, DisplayDeviceSource& displays) {
    InventoryRecord record;
    std::size_t delivered = 0;
    // The set-up steps, then the one request for the controllers, which waits at most 10
    // seconds for them.
    record.failure = source.setUp();
    if (record.failure == InventoryFailure::None && !source.next(10000, MaxControllers, delivered)) {
        record.failure = InventoryFailure::Enumeration;
    }
    delivered = std::min(delivered, MaxControllers);
    // A request that failed or ran out of time delivered nothing: whatever it obtained is
    // released unread.
    const bool complete = record.failure == InventoryFailure::None;
    record.delivered = complete ? delivered : 0;

    for (std::size_t object = 0; object < delivered; ++object) {
        ControllerRecord controller;
        const bool keep = complete && readController(source, object, controller);
        source.releaseObject(object);
        if (!keep) continue;
        AdapterInfo& info = controller.adapter;
        controller.displayLookup = matchDisplayDevice(info, displays);
        // The version of an NVIDIA controller that drives the desktop is given in NVIDIA's
        // numbering; an inactive one keeps the form the system reported.
        if (info.active && info.vendor == GpuVendor::Nvidia) toNvidiaNumbering(info.driverVersion);
        record.controllers.push_back(controller);
    }

    source.finish();
    return record;
}
