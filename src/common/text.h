#pragma once
// Small text helpers shared by the platform layers: wide text <-> UTF-8 for file names and
// environment strings on Linux, and bounded copies into the fixed wide buffers of the records.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// 'A'..'Z' to 'a'..'z'; every other character as it is (no locale, no other script).
template <typename Char>
constexpr Char asciiLower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

std::string wideToUtf8(std::wstring_view text);
std::wstring utf8ToWide(std::string_view text);

// Copies at most capacity-1 characters of text into dest and terminates it.
void copyWide(wchar_t* dest, std::size_t capacity, std::wstring_view text);

// Larger than any file the program reads whole (settings, sysfs and /proc entries).
inline constexpr std::size_t WholeFileLimit = 64u << 20;

// The whole content of a regular file (a link to one is followed); nothing when it can't be
// opened, is not a regular file (a FIFO, a device such as /dev/zero, a folder) or holds more
// than 'limit' bytes. Opening never waits for a FIFO's writer.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit = WholeFileLimit);

// The text up to its first line end, without the blanks at its end: what a one-line system
// file (sysfs, /proc) says.
std::string firstLine(std::string_view text);

// Widens an 8-bit text byte by byte (each byte becomes the character of the same code).
std::wstring widenBytes(std::string_view text);

// The text of a fixed-size field: up to its first NUL, or the whole field when it has none.
std::string textUpToNul(const char* field, std::size_t size);
std::wstring textUpToNul(const wchar_t* field, std::size_t size);
