#pragma once
// The display devices and device keys of Windows: EnumDisplayDevicesW from user32.dll,
// loaded at run time from the system folder, and the registry's local-machine hive.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/system.h"
#include "common/text.h"
#include "inventory/inventory_wmi_query.h"

static_assert(DisplayAttachedToDesktop == DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
static_assert(DisplayMirroringDriver == DISPLAY_DEVICE_MIRRORING_DRIVER);

class Win32DisplayDevices final : public DisplayDeviceSource {
public:
    DisplayLookup open(const wchar_t* library, const char* entryPoint) override {
        // From the system folder only: a library of that name placed beside the program or in
        // the current folder is never loaded.
        library_ = SystemLibrary(library);
        if (!library_.loaded()) return DisplayLookup::LibraryMissing;
        return library_.bind(entryPoint, enumerate_) ? DisplayLookup::Enumerated : DisplayLookup::EntryPointMissing;
    }

    bool enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) override {
        DISPLAY_DEVICEW dd{};
        dd.cb = sizeof(dd);
        if (!enumerate_(nullptr, index, &dd, 0)) return false;
        device.stateFlags = dd.StateFlags;
        device.deviceId = textUpToNul(dd.DeviceID, std::size(dd.DeviceID));
        device.deviceKey = textUpToNul(dd.DeviceKey, std::size(dd.DeviceKey));
        return true;
    }

    // The entry point is called only after an open that found it, which binds it again.
    void close() override { library_ = SystemLibrary(); }

    bool openKey(const wchar_t* subkey) override {
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
    }

    void queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) override {
        DWORD size = static_cast<DWORD>(capacity * sizeof(wchar_t));
        LONG status = RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        if (status != ERROR_MORE_DATA) return;
        // Longer than the buffer: the system leaves the buffer's content undefined, so the
        // whole value is read and its start is kept.
        std::memset(buffer, 0, capacity * sizeof(wchar_t));
        std::vector<BYTE> whole(size);
        if (RegQueryValueExW(key_, name, nullptr, nullptr, whole.data(), &size) != ERROR_SUCCESS) return;
        std::memcpy(buffer, whole.data(), std::min<std::size_t>(size, capacity * sizeof(wchar_t)));
    }

    // Follows only an openKey that succeeded.
    void closeKey() override { RegCloseKey(key_); }

private:
    SystemLibrary library_;
    BOOL(WINAPI * enumerate_)(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD) = nullptr;
    HKEY key_ = nullptr;
};
