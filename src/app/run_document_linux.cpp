// The document's ties to Linux: the kept standard output, the local time with its offset and
// the system's version.

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "app/run_document.h"
#include "common/system.h"
#include "common/text.h"

KeptOutput::~KeptOutput() {
    if (handle_ != -1) close(static_cast<int>(handle_));
}

KeptOutput KeptOutput::keepStandardOutput() {
    KeptOutput out;
    // Above the standard descriptors and closed on exec, so that no probe process holds the
    // caller's pipe open.
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) out.handle_ = fd;
    return out;
}

bool KeptOutput::write(std::string_view bytes) const {
    return handle_ != -1 && writeAll(static_cast<int>(handle_), bytes);
}

std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

std::string osName() { return "linux"; }

std::string osVersionText() {
    // The distribution's own name for itself, then the kernel.
    std::string distribution;
    const std::string release = readWholeFile("/etc/os-release", 1u << 16).value_or("");
    const std::size_t at = release.rfind("PRETTY_NAME=", 0) == 0 ? 0 : release.find("\nPRETTY_NAME=");
    if (at != std::string::npos) {
        const std::size_t start = release.find('=', at) + 1;
        std::size_t end = release.find('\n', start);
        distribution = release.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (distribution.size() >= 2 && (distribution.front() == '"' || distribution.front() == '\'') &&
            distribution.back() == distribution.front()) {
            distribution = distribution.substr(1, distribution.size() - 2);
        }
    }
    struct utsname names {};
    std::string kernel;
    if (uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release;
    if (distribution.empty()) return kernel;
    if (kernel.empty()) return distribution;
    return distribution + " (" + kernel + ")";
}
