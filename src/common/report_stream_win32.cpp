// The report's stream on Windows: standard output reopened onto the dated file or "nul".
//
// The report's name is predictable and the current folder may be shared, so the file is
// opened without following a reparse point (a symbolic link or a junction planted under the
// name) and refused when it is one, when it is not a plain file, or when it has more than
// one hard link. A refused file counts as a report that can't be created. Truncation waits
// for that check, so a refused file is never changed.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "common/report.h"

namespace {

// The normalised full name of an open file or folder; empty when the system can't say.
std::wstring finalPath(HANDLE handle) {
    static wchar_t buffer[32768];
    const DWORD n = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 32768) return {};
    return std::wstring(buffer, n);
}

// Whether the open file is the file of that name in the current folder, and not something a
// link led to. Where links are not reparse points (a host file system seen through a
// compatibility layer), the open follows them; the final name then tells. On Windows
// itself the open stays on the link and this holds; it is not in the way when either
// name can't be had.
bool reachedDirectly(HANDLE file, const std::wstring& name) {
    HANDLE folder = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return true;
    const std::wstring folderPath = finalPath(folder);
    CloseHandle(folder);
    const std::wstring filePath = finalPath(file);
    if (folderPath.empty() || filePath.empty()) return true;
    std::wstring expected = folderPath;
    if (expected.back() != L'\\') expected += L'\\';
    expected += name;
    return CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), filePath.c_str(),
                                static_cast<int>(filePath.size()), TRUE) == CSTR_EQUAL;
}

// The report file, opened for writing; INVALID_HANDLE_VALUE when it can't be created or is
// refused.
HANDLE openReportFile(const std::wstring& name) {
    // The name itself is looked at first: a link reached through the name is refused even
    // where the open below would follow it.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                       info.nNumberOfLinks == 1 && GetFileType(file) == FILE_TYPE_DISK && reachedDirectly(file, name);
    if (!plain || !SetEndOfFile(file)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout);
    HANDLE file = openReportFile(fileName);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    // A windowed program may start without a standard output: give the stream a descriptor
    // first (the null device), then put the report file in its place, text mode (CR LF).
    if (_fileno(stdout) < 0 && !_wfreopen(L"nul", L"w", stdout)) {
        _close(fd);
        return nullptr;
    }
    std::fflush(stdout);
    if (_dup2(fd, _fileno(stdout)) != 0) {
        _close(fd);
        return nullptr;
    }
    _close(fd);
    std::clearerr(stdout);
    return stdout;
}
