#include "common/system.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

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

SystemLibrary::~SystemLibrary() {
    if (module_ != nullptr) dlclose(module_);
}

SystemLibrary& SystemLibrary::operator=(SystemLibrary&& other) noexcept {
    if (this != &other) {
        if (module_ != nullptr) dlclose(module_);
        module_ = other.module_;
        other.module_ = nullptr;
    }
    return *this;
}

SystemLibrary::Export SystemLibrary::findExport(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Export>(dlsym(module_, name));
}
