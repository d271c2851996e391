// The report's stream on Linux: standard output reopened onto the report's temporary file or
// /dev/null; and the publication of a file under its name (report.h), which takes the closed
// report file to its dated name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/report.h"
#include "common/system.h"
#include "common/text.h"

namespace {

// Whether the name may take the file: not guarded, nothing under it, or a regular file with
// one link that the running user owns. Async-signal-safe.
bool nameAccepted(const FilePublication& file) {
    if (!file.guarded) return true;
    struct stat st {};
    if (lstat(file.name.c_str(), &st) != 0) return true;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

// The temporary file, created new for writing; -1 when it can't be created or the name is
// refused. Async-signal-safe.
int createTemporary(const FilePublication& file) {
    if (!nameAccepted(file)) return -1;
    return open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                static_cast<mode_t>(file.mode));
}

}  // namespace

FilePublication preparePublication(const std::wstring& name, bool guarded, unsigned mode) {
    const std::string path = wideToUtf8(name);
    return {path, path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp", {}, guarded, mode};
}

// Async-signal-safe: lstat, open, write, close, rename and unlink only.
bool commitPublication(const FilePublication& file, std::optional<std::string_view> bytes) {
    if (bytes) {
        const int fd = createTemporary(file);
        if (fd < 0) return false;
        const bool written = writeAll(fd, *bytes);
        if (close(fd) != 0 || !written) {
            unlink(file.temporary.c_str());
            return false;
        }
    }
    if (!nameAccepted(file) || rename(file.temporary.c_str(), file.name.c_str()) != 0) {
        unlink(file.temporary.c_str());
        return false;
    }
    return true;
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout);
    const FilePublication file = preparePublication(fileName);
    int fd = createTemporary(file);
    if (fd < 0) return nullptr;
    std::fflush(stdout);
    const int out = fileno(stdout) >= 0 ? fileno(stdout) : STDOUT_FILENO;
    if (fd != out) {
        if (dup2(fd, out) < 0) {
            close(fd);
            unlink(file.temporary.c_str());
            return nullptr;
        }
        close(fd);
    }
    std::clearerr(stdout);
    return stdout;
}
