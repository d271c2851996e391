// The settings store on Windows: the private-profile functions, and the named mutex of ProfileLock.

#include <windows.h>

#include "settings/settings.h"

ProfileContent profileRead(const std::wstring& path) {
    // The profile functions answer a file they can't open with the defaults, as if it were
    // missing: the file is opened and read here first, and any error but "not found" counts.
    ProfileContent content;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) content.state = SettingsFileState::Missing;
        return content;
    }
    // Read to the end (the profile functions read the whole file too), in chunks, or as far
    // as any settings file could reach.
    char chunk[65536];
    DWORD got = 0;
    bool readable = true;
    for (unsigned long long total = 0; readable && total < (64ull << 20); total += got) {
        readable = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0;
        if (got == 0) break;
    }
    CloseHandle(file);
    if (!readable) return content;
    content.state = SettingsFileState::Read;
    // The profile functions answer a missing key with the default they are given, so the read
    // is made with a default no value can equal: they split the file into lines at '\n', and
    // no value they return holds one. The mark has no blanks or quotes at its ends, which they
    // would strip from a default.
    static const wchar_t absent[] = L"tervask\nabsent";
    for (const SettingsKey& entry : SettingsKeyTable) {
        wchar_t buffer[1024] = {};
        GetPrivateProfileStringW(SettingsSection, entry.key, absent, buffer, 1024, path.c_str());
        if (std::wstring_view(buffer).find(L'\n') == std::wstring_view::npos) content.values[keyIndex(entry)] = buffer;
    }
    return content;
}

// One profile write per key, in the table's order.
std::optional<RenderedSettings> profileSave(const std::wstring& path, const Policy& policy, ProfileSave step) {
    if (step == ProfileSave::Write) {
        for (const SettingsKey& entry : SettingsKeyTable) {
            WritePrivateProfileStringW(SettingsSection, entry.key, savedText(policy, entry).c_str(), path.c_str());
        }
    }
    return std::nullopt;
}

void profileDelete(const std::wstring& path) { DeleteFileW(path.c_str()); }

ProfileLock::ProfileLock(const std::wstring& path) {
    // The same file reached through another relative name must give the same mutex.
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
    const std::wstring fullPath = (n > 0 && n < 32768) ? std::wstring(full, n) : path;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, profileLockName(fullPath).c_str());
    if (mutex == nullptr) return;
    const DWORD wait = WaitForSingleObject(mutex, ProfileLockWaitMs);
    // An abandoned mutex (a run that ended without letting go) is owned now all the same.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

ProfileLock::~ProfileLock() {
    if (!held()) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
