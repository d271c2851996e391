#include "common/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/text.h"

std::wstring executablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return utf8ToWide(path);
}

bool restrictDllSearch() { return true; }

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

SystemLibrary::SystemLibrary(const std::filesystem::path& name) : module_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

void SystemLibrary::Release::operator()(void* module) const { dlclose(module); }

SystemLibrary::Export SystemLibrary::findExport(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Export>(dlsym(module_.get(), name));
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    // sysfs and /proc report sizes that say nothing about their content: read to the end,
    // but never past the limit.
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > limit) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return content;
}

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
