// The report's stream on Linux: standard output reopened onto the dated file or /dev/null.
//
// The report's name is predictable and the current folder may be shared (a temporary or a
// download folder), so the file is opened without following a link and kept only when it is
// a regular file with one link that the running user owns. Anything else planted under the
// name counts as a report that can't be created. Truncation waits for that check, so a
// refused file is never changed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/report.h"
#include "common/text.h"

namespace {

// The report file, opened for writing; -1 when it can't be created or is refused.
int openReportFile(const std::string& name) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the run; it is refused below.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
        fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout);
    int fd = openReportFile(wideToUtf8(fileName));
    if (fd < 0) return nullptr;
    std::fflush(stdout);
    const int out = fileno(stdout) >= 0 ? fileno(stdout) : STDOUT_FILENO;
    if (fd != out) {
        if (dup2(fd, out) < 0) {
            close(fd);
            return nullptr;
        }
        close(fd);
    }
    std::clearerr(stdout);
    return stdout;
}
