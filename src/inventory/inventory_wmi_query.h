#pragma once
// The Windows inventory's step protocol: WMI's Win32_VideoController, read property by
// property into controller records, each matched to the desktop's display devices
// (EnumDisplayDevicesW of user32.dll) by its Plug and Play identifier. Plain C++ over the
// seams below, so that the unit tests run it against fakes on every system; the system's
// side is inventory_wmi_win32.cpp with inventory_display_devices_win32.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/adapter.h"
#include "inventory/inventory_record.h"

inline constexpr std::uint32_t DisplayAttachedToDesktop = 0x1;
inline constexpr std::uint32_t DisplayMirroringDriver = 0x8;

// One display device as the system enumerates it.
struct DisplayDeviceRecord {
    std::uint32_t stateFlags = 0;
    std::wstring deviceId;
    std::wstring deviceKey;
};

// The desktop's display devices, through a library loaded at run time and its entry point,
// and the values of a display device's registry key, under the local-machine hive.
class DisplayDeviceSource {
public:
    virtual ~DisplayDeviceSource() = default;
    // Loads the library and finds the entry point; close() follows unless the library is
    // missing.
    virtual DisplayLookup open(const wchar_t* library, const char* entryPoint) = 0;
    // The display device at this index; false after the last one.
    virtual bool enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) = 0;
    virtual void close() = 0;
    virtual bool openKey(const wchar_t* subkey) = 0;
    // Copies the value's data into buffer as wide-character text, at most 'capacity'
    // characters of it (its start when the value is longer), without adding a terminator;
    // a missing value leaves the buffer as it is. The value's type is not examined.
    virtual void queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) = 0;
    virtual void closeKey() = 0;
};

// Marks the record active when a desktop display device belongs to it (its identifier is
// within the controller's), and takes the driver version from that device's registry key
// when the key holds one. Prints nothing. Says whether the display devices could be reached
// at all; when not, the record is left as it is.
DisplayLookup matchDisplayDevice(AdapterInfo& info, DisplayDeviceSource& displays);

// One property of a controller object as the system delivers it.
struct PropertyValue {
    enum class Kind { Failed, Null, Number, String, Other };
    Kind kind = Kind::Null;
    // Number: the signed or unsigned 32-bit integer, held as its 32 bits. Other: the value
    // converted to an unsigned 32-bit integer by the system's own variant conversion, or
    // nothing when that conversion refuses it. Nothing for every other kind.
    std::optional<std::uint32_t> number;
    std::wstring text;
};

// WMI's inventory of video controllers. finish() runs last on every path and releases
// whatever the steps obtained (the query, the enumeration, the connection, the locator, the
// runtime).
class ControllerSource {
public:
    virtual ~ControllerSource() = default;
    // The set-up steps in this order, each only after the previous one succeeded: entering
    // the component runtime and setting the process's security, the locator, the connection,
    // the query. The first that fails is returned; None when all succeed.
    virtual InventoryFailure setUp() = 0;
    // The one request for up to 'count' controller objects, waiting at most 'timeoutMs'.
    // 'delivered' is the number of objects obtained, which are released whatever the result.
    // False when the call failed or the wait ran out (the objects are then released unread).
    virtual bool next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) = 0;
    // One property of a delivered object (index in delivery order).
    virtual PropertyValue readProperty(std::size_t object, const wchar_t* name) = 0;
    virtual void releaseObject(std::size_t object) = 0;
    virtual void finish() = 0;
};

// Reads up to MaxControllers controllers and matches each to the desktop's display
// devices. Prints nothing: every outcome is in the record.
InventoryRecord collectWmiInventory(ControllerSource& source, DisplayDeviceSource& displays);
