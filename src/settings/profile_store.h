#pragma once
// The settings store, with the semantics of the Windows private-profile functions: the
// functions themselves on Windows (profile_store_win32.cpp), an INI document written
// atomically elsewhere (profile_store_linux.cpp).

#include <string>

std::wstring profileRead(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultText);
void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value);
void profileDelete(const std::wstring& path);
