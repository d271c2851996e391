#pragma once
// Which video controller drives the Windows desktop: the controller's Plug and Play
// identifier is compared with the identifiers of the desktop's display devices
// (EnumDisplayDevicesW of user32.dll), and the driver version of the matching device is
// read from its registry key. Plain C++ over the seams below, so that the unit tests run it
// against fakes on every system; only the Windows collector uses it.

#include <cstddef>
#include <cstdint>

#include "common/adapter.h"
#include "inventory/inventory_record.h"

inline constexpr std::size_t DisplayTextCapacity = 128;
inline constexpr std::uint32_t DisplayAttachedToDesktop = 0x1;
inline constexpr std::uint32_t DisplayMirroringDriver = 0x8;
// The version text read from the device key: 100 wide characters, offered as 200 bytes.
inline constexpr std::size_t VersionBufferChars = 100;

// One display device as the system enumerates it.
struct DisplayDeviceRecord {
    std::uint32_t stateFlags = 0;
    wchar_t deviceId[DisplayTextCapacity] = {};
    wchar_t deviceKey[DisplayTextCapacity] = {};
};

// Display-device enumeration, reached through a library loaded at run time.
class DisplayDeviceSource {
public:
    virtual ~DisplayDeviceSource() = default;
    // Loads the window-system library; false when it can't be loaded.
    virtual bool loadLibrary(const wchar_t* name) = 0;
    // Looks up the enumeration entry point in the loaded library.
    virtual bool findEnumerator(const char* name) = 0;
    // The display device at this index; false after the last one.
    virtual bool enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) = 0;
    // Releases the library loaded by loadLibrary.
    virtual void freeLibrary() = 0;
};

// Values of a display device's registry key, under the local-machine hive.
class DriverKeyReader {
public:
    virtual ~DriverKeyReader() = default;
    virtual bool openKey(const wchar_t* subkey) = 0;
    // Copies the value's data into buffer as wide-character text, at most 'capacity'
    // characters of it (its start when the value is longer), without adding a terminator;
    // a missing value leaves the buffer as it is. The value's type is not examined.
    virtual void queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) = 0;
    virtual void closeKey() = 0;
};

// The library and entry point the display devices are enumerated through.
inline constexpr wchar_t DisplayLibraryName[] = L"user32.dll";
inline constexpr char DisplayEntryPointName[] = "EnumDisplayDevicesW";

// Marks the record active when a desktop display device belongs to it, and takes the
// driver version from that device's key when the key holds one. Prints nothing. Says whether
// the display devices could be reached at all; when not, the record is left as it is.
DisplayLookup matchDisplayDevice(AdapterInfo& info, DisplayDeviceSource& displays, DriverKeyReader& keys);
