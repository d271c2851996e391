#pragma once
// What the inventory collectors gather: the video controllers as they were read, and how
// each step of reading them went. Plain data, for the judge (inventory_judge.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/adapter.h"
#include "common/wire.h"

// The number of controllers read at most; any further controller is never looked at.
inline constexpr std::size_t MaxControllers = 10;

// The step at which the inventory stopped before any controller was read.
enum class InventoryFailure : std::uint8_t {
    None,         // every set-up step succeeded
    Security,     // the process's security for the system's management service could not be set
    Locator,      // the management service's locator could not be created
    Connection,   // the management namespace could not be connected
    Query,        // the query for the video controllers failed
    Enumeration,  // the request for the controllers failed or ran out of time
};
constexpr const char* nameOf(InventoryFailure failure) {
    switch (failure) {
        case InventoryFailure::None: return "none";
        case InventoryFailure::Security: return "security";
        case InventoryFailure::Locator: return "locator";
        case InventoryFailure::Connection: return "connection";
        case InventoryFailure::Query: return "query";
        case InventoryFailure::Enumeration: return "enumeration";
    }
    return nullptr;
}

// A controller's properties in the order they are read; a bit per property in
// ControllerRecord::failedReads.
enum class ControllerProperty : unsigned {
    Status,         // whether the system has the device working (a problem code)
    Caption,        // the controller's name
    Memory,         // adapter memory in bytes
    DriverDate,     // the driver's date
    DriverVersion,  // the driver's version text
    DeviceId,       // the Plug and Play identifier
};
inline constexpr unsigned ControllerPropertyCount = 6;
constexpr const char* nameOf(ControllerProperty property) {
    switch (property) {
        case ControllerProperty::Status: return "status";
        case ControllerProperty::Caption: return "caption";
        case ControllerProperty::Memory: return "memory";
        case ControllerProperty::DriverDate: return "driverDate";
        case ControllerProperty::DriverVersion: return "driverVersion";
        case ControllerProperty::DeviceId: return "deviceId";
    }
    return nullptr;
}

inline constexpr std::uint32_t propertyBit(ControllerProperty p) { return 1u << static_cast<unsigned>(p); }

// How the display devices could be reached for one controller's desktop match.
enum class DisplayLookup : std::uint8_t {
    Enumerated,          // the display devices were walked (whether one matched or not)
    LibraryMissing,      // the window-system library could not be loaded
    EntryPointMissing,   // the library lacks the display-device enumeration entry point
};
constexpr const char* nameOf(DisplayLookup lookup) {
    switch (lookup) {
        case DisplayLookup::Enumerated: return "enumerated";
        case DisplayLookup::LibraryMissing: return "libraryMissing";
        case DisplayLookup::EntryPointMissing: return "entryPointMissing";
    }
    return nullptr;
}

// One controller that was read and kept.
struct ControllerRecord {
    // Windows: the WMI properties of Win32_VideoController, `active` and the device key's
    // driver version from the display-device match, versions in the Windows form except an
    // NVIDIA controller's that drives the desktop, which is in NVIDIA's numbering.
    // Linux: sysfs, the PCI ID database, the DRM connectors and the driver's own sources.
    AdapterInfo adapter;
    // Windows: propertyBit() of every property whose WMI read failed (the field stays zero).
    // Linux: always 0.
    std::uint32_t failedReads = 0;
    // Windows: whether user32's display-device enumeration could be reached for this
    // controller's match. Linux: always Enumerated.
    DisplayLookup displayLookup = DisplayLookup::Enumerated;
    bool operator==(const ControllerRecord&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, ControllerRecord>
constexpr void forEachField(R& c, Visit&& visit) {
    visit("adapter", c.adapter);
    visit("failedReads", c.failedReads);
    visit("displayLookup", c.displayLookup);
}
static_assert(recordListsEveryField<ControllerRecord>());

struct InventoryRecord {
    // Windows: the first COM/WMI set-up step that failed, Next included (a failed call or
    // one that ran out of time). Linux: always None.
    InventoryFailure failure = InventoryFailure::None;
    // Windows: the number of controller objects the one request to WMI delivered (at most
    // MaxControllers). Linux: the number of PCI display controllers found, at most
    // MaxControllers, those without a bound driver included.
    std::uint32_t delivered = 0;
    // The delivered controllers that were kept, in enumeration order. Windows leaves out a
    // controller whose ConfigManagerErrorCode reads as non-zero; Linux one without a bound
    // kernel driver.
    std::vector<ControllerRecord> controllers;
    bool operator==(const InventoryRecord&) const = default;
};

// Every field of the record, once, in wire order, with what a reader accepts.
template <typename R, typename Visit>
    requires RecordOf<R, InventoryRecord>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("failure", r.failure);
    visit("delivered", r.delivered, FieldBounds{.count = MaxControllers});
    visit("controllers", r.controllers, FieldBounds{.count = MaxControllers});
}
static_assert(recordListsEveryField<InventoryRecord>());

// Marks the start of an inventory record.
inline constexpr std::uint32_t InventoryRecordTag = 0x494E5631;  // "INV1"

// The record as a probe process sends it to the run, and back; decoding fails on anything
// that is not a whole record (a count beyond the bytes that follow included), and on more
// controllers kept than were delivered.
inline void encodeInventoryRecord(const InventoryRecord& record, WireWriter& out) {
    writeTagged(InventoryRecordTag, record, out);
}
inline bool decodeInventoryRecord(WireReader& in, InventoryRecord& record) {
    return readTagged(in, InventoryRecordTag, record) && record.controllers.size() <= record.delivered && in.atEnd();
}

// The video controllers of this system, printing nothing. One definition per OS: WMI with the
// desktop's display devices on Windows (inventory_wmi_win32.cpp), sysfs with the DRM
// connectors on Linux (inventory_sysfs_linux.cpp).
InventoryRecord collectInventory();
