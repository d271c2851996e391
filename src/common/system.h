#pragma once
// What every layer may ask of the operating system: the running executable's path, run-time
// loading of a system library, whole-file reads and writes, the caller's standard output, the
// local time and the system's name and version. One implementation per OS: system_win32.cpp
// and system_linux.cpp, which also hold the report's stream and the publication of files
// (report.h).

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
    struct Release {
        void operator()(void* module) const;
    };
    std::unique_ptr<void, Release> module_;
};

// An open file: a file descriptor on Linux, a file or pipe handle (a HANDLE) on Windows.
#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif

// Writes all of 'bytes', again after an interrupted or partial write; false when a write
// fails. Plain system calls only, nothing allocated: async-signal-safe on Linux.
bool writeAll(FileHandle file, std::string_view bytes);

// A library kept loaded until the process ends, loaded on first use: drivers may keep
// threads and callbacks into their libraries after a context is gone.
inline const SystemLibrary& keptLibrary(const std::filesystem::path& name) {
    static auto* const libraries = new std::map<std::filesystem::path::string_type, SystemLibrary>();
    return libraries->try_emplace(name.native(), name).first->second;
}

// The whole content of a regular file (a link to one is followed); nothing when it can't be
// opened, is not a regular file (a FIFO, a device such as /dev/zero, a folder) or holds more
// than 'limit' bytes, by default more than any file the program reads whole (settings, sysfs
// and /proc entries). Opening never waits for a FIFO's writer.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit = 64u << 20);

// The caller's standard output, kept before the report's redirection takes its place: with
// 'keep', a duplicate of it as it is now (Linux: of descriptor 1, closed on exec; Windows: of
// the standard output handle, not inheritable), so that no probe process holds it open.
class KeptOutput {
public:
    explicit KeptOutput(bool keep);
    ~KeptOutput();
    KeptOutput(const KeptOutput&) = delete;

    bool kept() const { return handle_.has_value(); }
    // Writes all of 'bytes'; false when that failed or nothing is kept.
    bool write(std::string_view bytes) const { return handle_ && writeAll(*handle_, bytes); }

private:
    std::optional<FileHandle> handle_;
};

// Local time now as "2024-03-07T09:05:12+01:00".
std::string localTimestamp();
// "windows" or "linux", and the system's version text.
std::string osName();
std::string osVersionText();
