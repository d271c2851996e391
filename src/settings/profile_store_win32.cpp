// The settings store on Windows: the private-profile functions.

#include <windows.h>

#include "settings/profile_store.h"

std::wstring profileRead(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultText) {
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, defaultText, buffer, 1024, path.c_str());
    return buffer;
}

void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    WritePrivateProfileStringW(section, key, value, path.c_str());
}

void profileDelete(const std::wstring& path) { DeleteFileW(path.c_str()); }
