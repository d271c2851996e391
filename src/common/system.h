#pragma once
// What every layer may ask of the operating system: the running executable's path and
// run-time loading of a system library. One implementation per OS: system_win32.cpp and
// system_linux.cpp.

#include <filesystem>
#include <string>
#include <string_view>

// Full path of the running executable; empty when it can't be read whole.
std::wstring executablePath();

// Windows: restricts DLL loading to the system folder before anything else is loaded.
// Other systems: nothing to do.
bool restrictDllSearch();

// A library loaded at run time, and the look-up of its exports. Windows takes a bare name
// from the system folder only, never through the default search order, so that a DLL of
// the same name planted beside the program or in the current folder is never loaded; Linux
// opens a bare name (a soname) through the dynamic linker's search. A name with a folder is
// loaded from that path. Releasing the object releases its reference to the module.
class SystemLibrary {
public:
    SystemLibrary() = default;
    explicit SystemLibrary(const std::filesystem::path& name);
    ~SystemLibrary();
    SystemLibrary(SystemLibrary&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
    SystemLibrary& operator=(SystemLibrary&& other) noexcept;
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }

    // An export by name; null when it is missing or nothing is loaded.
    using Export = void (*)();
    Export findExport(const char* name) const;

    // Binds an export to a function pointer; false (and 'fn' null) when it is missing.
    template <typename Fn>
    bool bind(const char* name, Fn& fn) const {
        fn = reinterpret_cast<Fn>(findExport(name));
        return fn != nullptr;
    }

private:
    void* module_ = nullptr;
};

#ifndef _WIN32
// Writes all of 'bytes' to a file descriptor, again after an interrupted or partial write;
// false when a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);
#else
// Writes all of 'bytes' to a file or pipe handle (a HANDLE), again after a partial write;
// false when a write fails. Plain system calls only, nothing allocated.
bool writeAll(void* handle, std::string_view bytes);
#endif

// A library kept loaded until the process ends, loaded on first use: drivers may keep
// threads and callbacks into their libraries after a context is gone.
const SystemLibrary& keptLibrary(const std::filesystem::path& name);
