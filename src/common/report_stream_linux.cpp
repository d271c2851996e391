// The report's stream on Linux: standard output reopened onto the report's temporary file or
// /dev/null; the closed file is renamed to its dated name.
//
// The report's name is predictable and the current folder may be shared (a temporary or a
// download folder). The temporary file is created new (never opened through a link), and
// the dated name is accepted only when nothing stands under it or a regular file with one
// link that the running user owns does: anything else planted under the name counts as a
// report that can't be created, and is never changed, since the rename replaces the name
// itself and never follows it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/report.h"
#include "common/system.h"
#include "common/text.h"

namespace {

// Whether the dated name may take the report.
bool datedNameAccepted(const std::string& name) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) return true;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

// The temporary report file, created for writing; -1 when it can't be created or the
// dated name is refused.
int openReportFile(const std::string& name, const std::string& temporary) {
    if (!datedNameAccepted(name)) return -1;
    return open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
}

}  // namespace

std::wstring reportTemporaryName(const std::wstring& fileName) {
    return fileName + L"." + std::to_wstring(static_cast<long>(getpid())) + L".tmp";
}

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout);
    const std::string temporary = wideToUtf8(reportTemporaryName(fileName));
    int fd = openReportFile(wideToUtf8(fileName), temporary);
    if (fd < 0) return nullptr;
    std::fflush(stdout);
    const int out = fileno(stdout) >= 0 ? fileno(stdout) : STDOUT_FILENO;
    if (fd != out) {
        if (dup2(fd, out) < 0) {
            close(fd);
            unlink(temporary.c_str());
            return nullptr;
        }
        close(fd);
    }
    std::clearerr(stdout);
    return stdout;
}

void publishReportFile(const std::wstring& fileName) {
    const std::string name = wideToUtf8(fileName);
    const std::string temporary = wideToUtf8(reportTemporaryName(fileName));
    if (!datedNameAccepted(name) || rename(temporary.c_str(), name.c_str()) != 0) unlink(temporary.c_str());
}

bool writeFileWhole(const std::wstring& fileName, std::string_view bytes) {
    const std::string name = wideToUtf8(fileName);
    const std::string temporary = wideToUtf8(reportTemporaryName(fileName));
    const int fd = openReportFile(name, temporary);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes);
    if (close(fd) != 0 || !written || !datedNameAccepted(name) || rename(temporary.c_str(), name.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
