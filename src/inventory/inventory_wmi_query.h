#pragma once
// The Windows inventory's step protocol: WMI's Win32_VideoController, read property by
// property into controller records, each matched to the desktop's display devices. Plain
// C++ over the seams below, so that the unit tests run it against fakes on every system;
// the COM adapter is inventory_wmi_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "inventory/inventory_display_match.h"
#include "inventory/inventory_record.h"

// How long the one request for the controllers may wait for them, in milliseconds.
inline constexpr std::uint32_t ControllerWaitMs = 10000;

// One property of a controller object as the system delivers it.
struct PropertyValue {
    enum class Kind { Failed, Null, Int32, UInt32, String, Other };
    Kind kind = Kind::Null;
    std::int32_t int32 = 0;
    std::uint32_t uint32 = 0;
    std::wstring text;
    // Other: the value converted to an unsigned 32-bit integer by the system's own variant
    // conversion, or nothing when that conversion refuses it.
    std::optional<std::uint32_t> asUInt32;

    static PropertyValue of(Kind kind) {
        PropertyValue p;
        p.kind = kind;
        return p;
    }
    static PropertyValue failed() { return of(Kind::Failed); }
    static PropertyValue null() { return of(Kind::Null); }
    static PropertyValue ofInt32(std::int32_t v) {
        PropertyValue p = of(Kind::Int32);
        p.int32 = v;
        return p;
    }
    static PropertyValue ofUInt32(std::uint32_t v) {
        PropertyValue p = of(Kind::UInt32);
        p.uint32 = v;
        return p;
    }
    static PropertyValue ofString(std::wstring v) {
        PropertyValue p = of(Kind::String);
        p.text = std::move(v);
        return p;
    }
    static PropertyValue ofOther(std::optional<std::uint32_t> converted) {
        PropertyValue p = of(Kind::Other);
        p.asUInt32 = converted;
        return p;
    }
};

// How the one request for the controllers ended.
enum class NextResult {
    Delivered,  // the objects it delivered are all there are (up to the count asked for)
    Failed,     // the call failed
    TimedOut,   // the wait ran out; the objects delivered so far are released unread
};

// WMI's inventory of video controllers.
// The set-up steps run in this order, each only after the previous one succeeded;
// finish() runs last on every path and releases whatever the steps obtained.
class ControllerSource {
public:
    virtual ~ControllerSource() = default;
    // Enters the component runtime and sets the process's security; false when the
    // security could not be set.
    virtual bool initializeSecurity() = 0;
    virtual bool createLocator() = 0;
    virtual bool connectService() = 0;
    virtual bool runQuery() = 0;
    // The one request for up to 'count' controller objects, waiting at most 'timeoutMs'.
    // 'delivered' is the number of objects obtained, which are released whatever the result.
    virtual NextResult next(std::uint32_t timeoutMs, std::size_t count, std::size_t& delivered) = 0;
    // One property of a delivered object (index in delivery order).
    virtual PropertyValue readProperty(std::size_t object, const wchar_t* name) = 0;
    virtual void releaseObject(std::size_t object) = 0;
    // Releases the query, the enumeration, the connection and the locator, then leaves the
    // component runtime.
    virtual void finish() = 0;
};

// Reads up to MaxControllers controllers and matches each to the desktop's display
// devices. Prints nothing: every outcome is in the record.
InventoryRecord collectWmiInventory(ControllerSource& source, DisplayDeviceSource& displays, DriverKeyReader& keys);
