// The settings store on Linux: an INI document with the private-profile semantics, read
// whole and written back through a temporary file and a rename.
//
// It follows what the Windows profile functions do on the cases Windows handles:
// - only a regular file of a sane size is read (readWholeFile); anything else (a FIFO, a link
//   to a device, a folder) reads as no file and is never replaced. Neither is a file that
//   could not be read for any other reason (profileFileState);
// - a file the user may not write is left as it is, neither rewritten nor deleted. A file
//   without any write bit counts as read-only for root too, as Windows keeps a read-only
//   file from administrators;
// - the replacement keeps the file's owner, group and mode. Where the replacement can't be
//   made (a folder that isn't writable, an owner the run can't give the new file) but the
//   file is writable, the file is written in place, as Windows does.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/system.h"
#include "common/text.h"
#include "settings/ini_document.h"
#include "settings/profile_store.h"

namespace {

// Whether the run may change the existing file: it has a write bit and the run's effective
// user may write it.
bool mayWrite(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

enum class Replaced { Done, Failed, NotPossible };

// Writes the file through a temporary file in the same folder and a rename, so that the
// settings file is either the old one or the new one, never torn or empty. 'old' is the
// existing file, whose owner, group and mode the new one takes.
Replaced replaceFile(const std::string& path, const std::string& content, const struct stat* old) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return Replaced::NotPossible;
    mode_t mode;
    if (old) {
        struct stat mine {};
        const bool sameOwner = fstat(fd, &mine) == 0 && mine.st_uid == old->st_uid && mine.st_gid == old->st_gid;
        if (!sameOwner && fchown(fd, old->st_uid, old->st_gid) != 0) {
            close(fd);
            unlink(temp.c_str());
            return Replaced::NotPossible;
        }
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, content) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return Replaced::Failed;
    }
    return Replaced::Done;
}

// Writes an existing regular file in place: the new content over the old, then cut to size.
void writeInPlace(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0 && writeAll(fd, content)) {
        if (ftruncate(fd, static_cast<off_t>(content.size())) == 0) fsync(fd);
    }
    close(fd);
}

// The last document read, kept while the file stays the same: a load reads 13 keys from
// one file, which is then parsed once.
struct CachedDocument {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified {};
    IniDocument doc;
};

std::mutex cacheMutex;
std::optional<CachedDocument> cache;

bool sameFile(const CachedDocument& c, const std::string& path, const struct stat& st) {
    return c.path == path && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
           c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The document of the file at 'path', read into the cache unless it is there already; null
// when the file can't be read. The caller holds cacheMutex.
const IniDocument* cachedDocument(const std::string& path, const struct stat& st) {
    if (!cache || !sameFile(*cache, path, st)) {
        cache.reset();
        std::optional<std::string> content = readWholeFile(path);
        if (!content) return nullptr;
        cache = CachedDocument{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, IniDocument::parse(*content)};
    }
    return &cache->doc;
}

std::optional<std::wstring> readValue(const std::string& path, const wchar_t* section, const wchar_t* key) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    std::lock_guard<std::mutex> guard(cacheMutex);
    const IniDocument* doc = cachedDocument(path, st);
    if (!doc) return std::nullopt;
    return doc->get(section, key);
}

}  // namespace

std::optional<std::wstring> profileFind(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    return readValue(wideToUtf8(path), section, key);
}

ProfileFileState profileFileState(const std::wstring& path) {
    const std::string file = wideToUtf8(path);
    struct stat st {};
    // A path through a missing folder or a file that isn't there: nothing to lose.
    if (stat(file.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? ProfileFileState::Missing
                                                                                 : ProfileFileState::Unreadable;
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (cachedDocument(file, st)) return ProfileFileState::Readable;
    // Gone between the two looks: as missing as before.
    if (stat(file.c_str(), &st) != 0 && errno == ENOENT) return ProfileFileState::Missing;
    return ProfileFileState::Unreadable;
}

void profileWriteAll(const std::wstring& path, const wchar_t* section, const ProfileEntries& entries) {
    const std::string file = wideToUtf8(path);
    struct stat link {};
    const bool present = lstat(file.c_str(), &link) == 0;
    std::optional<std::string> content;
    struct stat st {};
    if (present) {
        // Something that can't be read as a settings file, or that the user may not write,
        // is left alone rather than replaced.
        content = readWholeFile(file);
        if (!content || stat(file.c_str(), &st) != 0 || !mayWrite(file, st)) return;
    }
    IniDocument doc = IniDocument::parse(content.value_or(""));
    for (const auto& [key, value] : entries) doc.set(section, key, value);
    const std::string out = doc.serialize();
    if (present && out == *content) return;
    if (replaceFile(file, out, present ? &st : nullptr) == Replaced::NotPossible && present) writeInPlace(file, out);
}

std::optional<std::string> profileRenderAll(const std::wstring& path, const wchar_t* section,
                                            const ProfileEntries& entries) {
    const std::string file = wideToUtf8(path);
    struct stat link {};
    const bool present = lstat(file.c_str(), &link) == 0;
    std::optional<std::string> content;
    if (present) {
        struct stat st {};
        content = readWholeFile(file);
        if (!content || stat(file.c_str(), &st) != 0 || !mayWrite(file, st)) return std::nullopt;
    }
    IniDocument doc = IniDocument::parse(content.value_or(""));
    for (const auto& [key, value] : entries) doc.set(section, key, value);
    std::string out = doc.serialize();
    if (present && out == *content) return std::nullopt;
    return out;
}

void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    profileWriteAll(path, section, {{key, value}});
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
        key_ = folder;
        held_ = true;
        return;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProfileLockWaitMs);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    folderLocks[folder] = FolderLock{fd, 1};
    handle_ = fd;
    key_ = folder;
    held_ = true;
}

ProfileLock::~ProfileLock() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(folderLocksMutex);
    auto it = folderLocks.find(key_);
    if (it == folderLocks.end() || --it->second.count > 0) return;
    close(it->second.fd);  // releases the flock
    folderLocks.erase(it);
}
