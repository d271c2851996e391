#include "common/system.h"

#include <dlfcn.h>
#include <unistd.h>

#include "common/text.h"

std::wstring executablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return utf8ToWide(path);
}

bool restrictDllSearch() { return true; }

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
