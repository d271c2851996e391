// Run control on Windows: the process command line, local time, computer name, the
// remote-session metric, the executable path, the standard-output redirection and the
// private-profile functions.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "app/platform.h"

void setProcessArguments(int, char**) {}

std::vector<std::wstring> commandLineArguments() {
    std::vector<std::wstring> result;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return result;
    for (int i = 0; i < count; ++i) result.emplace_back(argv[i]);
    LocalFree(argv);
    return result;
}

LocalTime readLocalTime() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute};
}

std::wstring readComputerName() {
    wchar_t name[16] = {};
    DWORD size = 16;
    if (!GetComputerNameW(name, &size) || name[0] == L'\0') return L"unknown";
    return name;
}

bool isRemoteSession() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }

std::wstring executablePath() {
    wchar_t path[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    // A path cut to the buffer is not the executable's path.
    if (n == 0 || n >= 260) return {};
    return path;
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout);
    return _wfreopen(fileName.c_str(), L"w", stdout);
}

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

bool restrictDllSearch() {
    // Libraries are taken from the system folder only: a DLL planted beside the program
    // or in the current folder is never loaded.
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}
