#pragma once
// The display devices and device keys of Windows: EnumDisplayDevicesW from user32.dll,
// loaded at run time from the system folder, and the registry's local-machine hive
// (inventory_wmi_win32.cpp).

#include <windows.h>

#include "common/system.h"
#include "inventory/inventory_wmi_query.h"

class Win32DisplayDevices final : public DisplayDeviceSource {
public:
    DisplayLookup open(const wchar_t* library, const char* entryPoint) override;
    bool enumDisplayDevice(std::uint32_t index, DisplayDeviceRecord& device) override;
    void close() override;
    bool openKey(const wchar_t* subkey) override;
    void queryValue(const wchar_t* name, wchar_t* buffer, std::size_t capacity) override;
    void closeKey() override;

private:
    SystemLibrary library_;
    BOOL(WINAPI * enumerate_)(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD) = nullptr;
    HKEY key_ = nullptr;
};
