#include "inventory/inventory_display_devices_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

static_assert(DisplayAttachedToDesktop == DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
static_assert(DisplayMirroringDriver == DISPLAY_DEVICE_MIRRORING_DRIVER);
static_assert(sizeof(wchar_t) == 2);

bool Win32DisplayDevices::loadLibrary(const wchar_t* name) {
    // From the system folder only: a library of that name placed beside the program or in
    // the current folder is never loaded.
    library_ = SystemLibrary(name);
    return library_.loaded();
}

bool Win32DisplayDevices::findEnumerator(const char* name) { return library_.bind(name, enumerate_); }

bool Win32DisplayDevices::enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof(dd);
    if (!enumerate_(nullptr, index, &dd, 0)) return false;
    static_assert(sizeof(dd.DeviceID) == sizeof(device.deviceId));
    static_assert(sizeof(dd.DeviceKey) == sizeof(device.deviceKey));
    device.stateFlags = dd.StateFlags;
    std::memcpy(device.deviceId, dd.DeviceID, sizeof(device.deviceId));
    std::memcpy(device.deviceKey, dd.DeviceKey, sizeof(device.deviceKey));
    return true;
}

void Win32DisplayDevices::freeLibrary() {
    library_ = SystemLibrary();
    enumerate_ = nullptr;
}

Win32DriverKeys::~Win32DriverKeys() { closeKey(); }

bool Win32DriverKeys::openKey(const wchar_t* subkey) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
}

void Win32DriverKeys::queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(capacity * sizeof(wchar_t));
    LONG status = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_MORE_DATA) return;
    // Longer than the buffer: the system leaves the buffer's content undefined, so the
    // whole value is read and its start is kept.
    std::memset(buffer, 0, capacity * sizeof(wchar_t));
    std::vector<BYTE> whole(size);
    if (RegQueryValueExW(key_, name, nullptr, &type, whole.data(), &size) != ERROR_SUCCESS) return;
    std::memcpy(buffer, whole.data(), std::min<std::size_t>(size, capacity * sizeof(wchar_t)));
}

void Win32DriverKeys::closeKey() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
}
