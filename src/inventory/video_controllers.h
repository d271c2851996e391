#pragma once
// The video-controller inventory: the system's video controllers, read property by
// property into AdapterInfo records, matched to the desktop's display devices and
// appended to the adapter list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/adapter.h"
#include "inventory/display_match.h"

// The number of controller objects asked for in the one request to the enumeration.
inline constexpr std::size_t MaxControllers = 10;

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

// The system's inventory of video controllers (WMI's Win32_VideoController on Windows).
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
    // The one request for up to 'count' controller objects; false when the call failed.
    virtual bool next(std::size_t count, std::size_t& delivered) = 0;
    // One property of a delivered object (index in delivery order).
    virtual PropertyValue readProperty(std::size_t object, const wchar_t* name) = 0;
    virtual void releaseObject(std::size_t object) = 0;
    // Releases the query, the enumeration, the connection and the locator, then leaves the
    // component runtime.
    virtual void finish() = 0;
    // True when the driver versions delivered are in the Windows form, which NVIDIA records
    // that drive the desktop have turned into NVIDIA's own numbering. A source whose NVIDIA
    // versions already are in that numbering says false.
    virtual bool windowsDriverVersions() const { return true; }
};

// Reads up to MaxControllers controllers into 'list' and returns the number of those that
// drive the desktop when it is at least 1; otherwise 0, or -1 when a property read failed,
// the set-up failed or the enumeration delivered no controller.
int queryVideoControllers(ControllerSource& source, DisplayDeviceSource& displays, DriverKeyReader& keys,
                          std::vector<AdapterInfo>& list);

// The inventory of this system into the process-wide AdapterList.
int queryVideoControllers();
