// The report's stream on Windows: standard output reopened onto the report's temporary file
// or "nul"; and the publication of a file under its name (report.h), which takes the closed
// report file to its dated name. A reparse point (a symbolic link or a junction), anything
// but a plain file, or a file with more than one hard link under a guarded name refuses it.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "common/report.h"
#include "common/system.h"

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

// Whether the name may take the file: not guarded, nothing under it, or a plain file with
// one link, reached directly. The name itself is looked at first: a link reached through the
// name is refused even where an open would follow it.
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

// Plain system calls only, and nothing allocated.
bool commitPublication(const FilePublication& file, std::optional<std::string_view> bytes) {
    if (bytes) {
        HANDLE handle = createTemporary(file);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool written = writeAll(handle, *bytes);
        if (!CloseHandle(handle) || !written) {
            DeleteFileW(file.temporary.c_str());
            return false;
        }
    }
    if (!nameAccepted(file) || !MoveFileExW(file.temporary.c_str(), file.name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(file.temporary.c_str());
        return false;
    }
    return true;
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout);
    const FilePublication file = preparePublication(fileName);
    HANDLE handle = createTemporary(file);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(file.temporary.c_str());
        return nullptr;
    }
    // A windowed program may start without a standard output: give the stream a descriptor
    // first (the null device), then put the report file in its place, text mode (CR LF).
    if (_fileno(stdout) < 0 && !_wfreopen(L"nul", L"w", stdout)) {
        _close(fd);
        DeleteFileW(file.temporary.c_str());
        return nullptr;
    }
    std::fflush(stdout);
    if (_dup2(fd, _fileno(stdout)) != 0) {
        _close(fd);
        DeleteFileW(file.temporary.c_str());
        return nullptr;
    }
    _close(fd);
    std::clearerr(stdout);
    return stdout;
}
