// The settings store on Linux: an INI document with the private-profile semantics, read
// whole and written back through a temporary file and a rename, following what the Windows
// profile functions do on the cases Windows handles.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/system.h"
#include "common/text.h"
#include "settings/ini_document.h"
#include "settings/settings.h"

namespace {

// Whether the run may change the existing file: it has a write bit and the run's effective
// user may write it. A file without any write bit counts as read-only for root too, as
// Windows keeps a read-only file from administrators.
bool mayWrite(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Writes the file through a temporary file in the same folder and a rename, so that the
// settings file is either the old one or the new one, never torn or empty. 'old' is the
// existing file, whose owner, group and mode the new one takes. False when the replacement
// can't be made at all (a folder that isn't writable, an owner the run can't give it).
bool replaceFile(const std::string& path, const std::string& content, const struct stat* old) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    mode_t mode;
    if (old) {
        struct stat mine {};
        const bool sameOwner = fstat(fd, &mine) == 0 && mine.st_uid == old->st_uid && mine.st_gid == old->st_gid;
        if (!sameOwner && fchown(fd, old->st_uid, old->st_gid) != 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, content) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
    return true;
}

// Writes an existing regular file in place, as Windows does where the replacement can't be
// made: the new content over the old, then cut to size.
void writeInPlace(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0 && writeAll(fd, content)) {
        if (ftruncate(fd, static_cast<off_t>(content.size())) == 0) fsync(fd);
    }
    close(fd);
}

}  // namespace

ProfileContent profileRead(const std::wstring& path) {
    const std::string file = wideToUtf8(path);
    ProfileContent content;
    const std::optional<std::string> bytes = readWholeFile(file);
    if (!bytes) {
        // A path through a missing folder or a file that isn't there: nothing to lose.
        struct stat st {};
        if (stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            content.state = SettingsFileState::Missing;
        }
        return content;
    }
    content.state = SettingsFileState::Read;
    const IniDocument doc = IniDocument::parse(*bytes);
    for (const SettingsKey& entry : SettingsKeyTable) content.values[keyIndex(entry)] = doc.get(SettingsSection, entry.key);
    return content;
}

std::optional<RenderedSettings> profileSave(const std::wstring& path, const Policy& policy, ProfileSave step) {
    const std::string file = wideToUtf8(path);
    struct stat st {};
    const bool present = lstat(file.c_str(), &st) == 0;
    std::optional<std::string> content;
    if (present) {
        // Something that can't be read as a settings file (only a regular file of a sane
        // size is read: a FIFO, a link to a device or a folder is not), or that the user may
        // not write, is left alone rather than replaced.
        content = readWholeFile(file);
        if (!content || stat(file.c_str(), &st) != 0 || !mayWrite(file, st)) return std::nullopt;
    }
    IniDocument doc = IniDocument::parse(content.value_or(""));
    for (const SettingsKey& entry : SettingsKeyTable) doc.set(SettingsSection, entry.key, savedText(policy, entry));
    RenderedSettings rendered{preparePublication(path, false, present ? st.st_mode & 07777 : 0644), doc.serialize()};
    if (present && rendered.bytes == *content) return std::nullopt;
    if (step == ProfileSave::Write && !replaceFile(file, rendered.bytes, present ? &st : nullptr) && present) {
        writeInPlace(file, rendered.bytes);
    }
    return rendered;
}

void profileDelete(const std::wstring& path) {
    const std::string file = wideToUtf8(path);
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && !mayWrite(file, st)) return;
    unlink(file.c_str());
}

// The lock is an flock on the settings file's folder: the file itself is replaced by a
// rename, so a lock on it would guard a file that is gone. Within one process the folder's
// lock is shared (counted), so two records of one process never wait for each other.
namespace {

struct FolderLock {
    int fd = -1;
    int count = 0;
};

std::mutex folderLocksMutex;
std::map<std::string, FolderLock> folderLocks;

}  // namespace

ProfileLock::ProfileLock(const std::wstring& path) {
    std::string folder = wideToUtf8(path);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);

    std::lock_guard<std::mutex> guard(folderLocksMutex);
    if (auto it = folderLocks.find(folder); it != folderLocks.end()) {
        ++it->second.count;
        handle_ = it->second.fd;
        return;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProfileLockWaitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    folderLocks[folder] = FolderLock{fd, 1};
    handle_ = fd;
}

ProfileLock::~ProfileLock() {
    if (!held()) return;
    std::lock_guard<std::mutex> guard(folderLocksMutex);
    auto it = std::ranges::find(folderLocks, handle_, [](const auto& entry) { return entry.second.fd; });
    if (it == folderLocks.end() || --it->second.count > 0) return;
    close(it->second.fd);  // releases the flock
    folderLocks.erase(it);
}
