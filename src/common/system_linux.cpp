// What the program asks of Linux: the services of system.h, the report's stream and the
// publication of a file under its name (report.h).

#include "common/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/report.h"
#include "common/text.h"

std::wstring executablePath() {
    std::error_code error;
    return utf8ToWide(std::filesystem::read_symlink("/proc/self/exe", error).native());
}

bool restrictDllSearch() { return true; }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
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
    // sysfs and /proc report sizes that say nothing about their content: read to the end,
    // but never past the limit.
    struct stat st {};
    bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string content;
    char buffer[65536];
    for (ssize_t n = 1; whole && n != 0;) {
        n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) content.append(buffer, static_cast<std::size_t>(n));
        whole = n >= 0 && content.size() <= limit;
    }
    close(fd);
    if (!whole) return std::nullopt;
    return content;
}

KeptOutput::~KeptOutput() {
    if (handle_) close(*handle_);
}

KeptOutput::KeptOutput(bool keep) {
    // Above the standard descriptors; fcntl answers -1 when it fails.
    if (const int fd = keep ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1; fd != -1) handle_ = fd;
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
    // A line break first, so that the first line is found like every other.
    std::string release = "\n";
    release += readWholeFile("/etc/os-release", 1u << 16).value_or("");
    const std::size_t at = release.find("\nPRETTY_NAME=");
    if (at != std::string::npos) {
        const std::size_t start = release.find('=', at) + 1;
        distribution = release.substr(start, release.find('\n', start) - start);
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

namespace {

// Whether the name may take the file (report.h). Async-signal-safe.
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
    bool written = true;
    if (bytes) {
        const int fd = createTemporary(file);
        if (fd < 0) return false;
        written = writeAll(fd, *bytes);
        written = close(fd) == 0 && written;
    }
    if (written && nameAccepted(file) && rename(file.temporary.c_str(), file.name.c_str()) == 0) return true;
    unlink(file.temporary.c_str());
    return false;
}

bool reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout) != nullptr;
    const FilePublication file = preparePublication(fileName);
    const int fd = createTemporary(file);
    if (fd < 0) return false;
    std::fflush(stdout);
    const int out = fileno(stdout) >= 0 ? fileno(stdout) : STDOUT_FILENO;
    const bool placed = fd == out || dup2(fd, out) >= 0;
    if (fd != out) close(fd);
    if (!placed) {
        unlink(file.temporary.c_str());
        return false;
    }
    std::clearerr(stdout);
    return true;
}
