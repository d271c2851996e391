// The report's stream on Windows: standard output reopened onto the report's temporary file
// or "nul"; the closed file is renamed to its dated name.
//
// The report's name is predictable and the current folder may be shared. The temporary file
// is created new, and the dated name is refused when a reparse point (a symbolic link or a
// junction) stands under it, when it is not a plain file, or when it has more than one hard
// link. A refused name counts as a report that can't be created; the rename replaces the
// name itself, so what was planted is never changed.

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

// Whether the dated name may take the report: nothing stands under it, or a plain file
// with one link, reached directly. The name itself is looked at first: a link reached
// through the name is refused even where an open would follow it.
bool datedNameAccepted(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                       info.nNumberOfLinks == 1 && GetFileType(file) == FILE_TYPE_DISK && reachedDirectly(file, name);
    CloseHandle(file);
    return plain;
}

// The temporary report file, created new for writing (it may be renamed while open);
// INVALID_HANDLE_VALUE when it can't be created or the dated name is refused.
HANDLE openReportFile(const std::wstring& name, const std::wstring& temporary) {
    if (!datedNameAccepted(name)) return INVALID_HANDLE_VALUE;
    return CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::wstring reportTemporaryName(const std::wstring& fileName) {
    return fileName + L"." + std::to_wstring(static_cast<unsigned long>(GetCurrentProcessId())) + L".tmp";
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout);
    const std::wstring temporary = reportTemporaryName(fileName);
    HANDLE file = openReportFile(fileName, temporary);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return nullptr;
    }
    // A windowed program may start without a standard output: give the stream a descriptor
    // first (the null device), then put the report file in its place, text mode (CR LF).
    if (_fileno(stdout) < 0 && !_wfreopen(L"nul", L"w", stdout)) {
        _close(fd);
        DeleteFileW(temporary.c_str());
        return nullptr;
    }
    std::fflush(stdout);
    if (_dup2(fd, _fileno(stdout)) != 0) {
        _close(fd);
        DeleteFileW(temporary.c_str());
        return nullptr;
    }
    _close(fd);
    std::clearerr(stdout);
    return stdout;
}

void publishReportFile(const std::wstring& fileName) {
    const std::wstring temporary = reportTemporaryName(fileName);
    if (!datedNameAccepted(fileName) || !MoveFileExW(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
    }
}

bool writeFileWhole(const std::wstring& fileName, std::string_view bytes) {
    const std::wstring temporary = reportTemporaryName(fileName);
    HANDLE file = openReportFile(fileName, temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = true;
    while (written && !bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
        written = WriteFile(file, bytes.data(), chunk, &n, nullptr) && n != 0;
        if (written) bytes.remove_prefix(n);
    }
    if (!CloseHandle(file) || !written || !datedNameAccepted(fileName) ||
        !MoveFileExW(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}
