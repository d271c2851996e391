#include "common/system.h"

#include <windows.h>

std::wstring executablePath() {
    wchar_t path[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    // A path cut to the buffer is not the executable's path.
    if (n == 0 || n >= 260) return {};
    return path;
}

bool writeAll(void* handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(static_cast<HANDLE>(handle), bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool restrictDllSearch() {
    // Libraries are taken from the system folder only: a DLL planted beside the program
    // or in the current folder is never loaded.
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

SystemLibrary::SystemLibrary(const std::filesystem::path& name)
    : module_(LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

SystemLibrary::~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

SystemLibrary& SystemLibrary::operator=(SystemLibrary&& other) noexcept {
    if (this != &other) {
        if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
        module_ = other.module_;
        other.module_ = nullptr;
    }
    return *this;
}

SystemLibrary::Export SystemLibrary::findExport(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name)));
}
