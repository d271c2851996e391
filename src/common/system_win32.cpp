// What the program asks of Windows: the services of system.h, the report's stream and the
// publication of a file under its name (report.h).

#include "common/system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/report.h"

std::wstring executablePath() {
    wchar_t path[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    // A path cut to the buffer is not the executable's path.
    if (n == 0 || n >= 260) return {};
    return path;
}

bool writeAll(FileHandle handle, std::string_view bytes) {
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
    if (handle_) CloseHandle(*handle_);
}

KeptOutput::KeptOutput(bool keep) {
    // A windowed program has a standard output only when its caller handed one over (a
    // redirection or a pipe).
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE copy = nullptr;
    if (keep && handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        handle_ = copy;
    }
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
    LONG(WINAPI * rtlGetVersion)(OSVERSIONINFOW*) = nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!SystemLibrary(L"ntdll.dll").bind("RtlGetVersion", rtlGetVersion) || rtlGetVersion(&info) != 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return text;
}

namespace {

// The normalised full name of an open file or folder, in a buffer of its own so that the
// commit allocates nothing; 0 when the system can't say.
wchar_t finalPathBuffer[32768];
DWORD finalPath(HANDLE handle) {
    const DWORD n = GetFinalPathNameByHandleW(handle, finalPathBuffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n < 32768 ? n : 0;
}

// Whether the open file is the file of that name in the current folder, and not something a
// link led to. Where links are not reparse points (a host file system seen through a
// compatibility layer), the open follows them; the final name then tells. On Windows
// itself the open stays on the link and this holds; it is not in the way when either
// name can't be had.
bool reachedDirectly(HANDLE file, const std::wstring& reachedAs) {
    if (reachedAs.empty()) return true;
    const DWORD n = finalPath(file);
    if (n == 0) return true;
    return CompareStringOrdinal(reachedAs.c_str(), static_cast<int>(reachedAs.size()), finalPathBuffer,
                                static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// Whether the name may take the file (report.h). The name itself is looked at first: a link
// reached through the name is refused even where an open would follow it.
bool nameAccepted(const FilePublication& file) {
    if (!file.guarded) return true;
    const DWORD attributes = GetFileAttributesW(file.name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE handle = CreateFileW(file.name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                       info.nNumberOfLinks == 1 && GetFileType(handle) == FILE_TYPE_DISK &&
                       reachedDirectly(handle, file.reachedAs);
    CloseHandle(handle);
    return plain;
}

// The temporary file, created new for writing (it may be renamed while open);
// INVALID_HANDLE_VALUE when it can't be created or the name is refused.
HANDLE createTemporary(const FilePublication& file) {
    if (!nameAccepted(file)) return INVALID_HANDLE_VALUE;
    return CreateFileW(file.temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

FilePublication preparePublication(const std::wstring& name, bool guarded, unsigned mode) {
    const std::wstring pid = std::to_wstring(static_cast<unsigned long>(GetCurrentProcessId()));
    FilePublication file{name, name + L"." + pid + L".tmp", {}, guarded, mode};
    HANDLE folder = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (guarded && folder != INVALID_HANDLE_VALUE) {
        const DWORD n = finalPath(folder);
        if (n > 0) {
            file.reachedAs.assign(finalPathBuffer, n);
            if (file.reachedAs.back() != L'\\') file.reachedAs += L'\\';
            file.reachedAs += name;
        }
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    return file;
}

bool commitPublication(const FilePublication& file, std::optional<std::string_view> bytes) {
    bool written = true;
    if (bytes) {
        HANDLE handle = createTemporary(file);
        if (handle == INVALID_HANDLE_VALUE) return false;
        written = writeAll(handle, *bytes);
        written = CloseHandle(handle) && written;
    }
    if (written && nameAccepted(file) &&
        MoveFileExW(file.temporary.c_str(), file.name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    DeleteFileW(file.temporary.c_str());
    return false;
}

bool reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout) != nullptr;
    const FilePublication file = preparePublication(fileName);
    HANDLE handle = createTemporary(file);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) CloseHandle(handle);
    // A windowed program may start without a standard output: give the stream a descriptor
    // first (the null device), then put the report file in its place, text mode (CR LF).
    bool placed = fd >= 0 && (_fileno(stdout) >= 0 || _wfreopen(L"nul", L"w", stdout));
    if (placed) {
        std::fflush(stdout);
        placed = _dup2(fd, _fileno(stdout)) == 0;
    }
    if (fd >= 0) _close(fd);
    if (!placed) {
        DeleteFileW(file.temporary.c_str());
        return false;
    }
    std::clearerr(stdout);
    return true;
}
