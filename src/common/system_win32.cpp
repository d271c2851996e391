#include "common/system.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <system_error>

std::wstring executablePath() {
    wchar_t path[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    // A path cut to the buffer is not the executable's path.
    if (n == 0 || n >= 260) return {};
    return path;
}

bool writeAll(void* handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(static_cast<HANDLE>(handle), bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool restrictDllSearch() {
    // Libraries are taken from the system folder only: a DLL planted beside the program
    // or in the current folder is never loaded.
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

SystemLibrary::SystemLibrary(const std::filesystem::path& name)
    : module_(LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

void SystemLibrary::Release::operator()(void* module) const { FreeLibrary(static_cast<HMODULE>(module)); }

SystemLibrary::Export SystemLibrary::findExport(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_.get()), name)));
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (content.size() > limit) return std::nullopt;
    }
    return content;
}

KeptOutput::~KeptOutput() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

KeptOutput KeptOutput::keepStandardOutput() {
    // A windowed program has a standard output only when its caller handed one over (a
    // redirection or a pipe); the report's redirection replaces it, so a duplicate is taken
    // first, one that no probe process inherits.
    KeptOutput out;
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return out;
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        out.handle_ = reinterpret_cast<std::intptr_t>(copy);
    }
    return out;
}

bool KeptOutput::write(std::string_view bytes) const {
    if (handle_ == -1) return false;
    return writeAll(reinterpret_cast<HANDLE>(handle_), bytes);
}

std::string localTimestamp() {
    // One reading of the clock, as UTC and as local time; their difference is the offset.
    FILETIME utcFile{};
    GetSystemTimeAsFileTime(&utcFile);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localFile{};
    FileTimeToSystemTime(&utcFile, &utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    SystemTimeToFileTime(&local, &localFile);
    const auto ticks = [](const FILETIME& f) {
        return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // Both readings lost their sub-millisecond part the same way; round to whole minutes.
    const long long seconds = (ticks(localFile) - (ticks(utcFile) / 10000 * 10000)) / 10000000;
    const long long offset = (seconds >= 0 ? seconds + 30 : seconds - 30) / 60;
    const long long magnitude = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02lld:%02lld", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::string osName() { return "windows"; }

std::string osVersionText() {
    // The version the system gives itself (RtlGetVersion is not subject to the compatibility
    // shims that change GetVersionEx's answer).
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                     reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return text;
}
