#pragma once
// Small text helpers shared by the platform layers: wide text <-> UTF-8 for file names and
// environment strings on Linux, and bounded copies into the fixed wide buffers of the records.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

std::string wideToUtf8(std::wstring_view text);
std::wstring utf8ToWide(std::string_view text);

// Copies at most capacity-1 characters of text into dest and terminates it.
void copyWide(wchar_t* dest, std::size_t capacity, std::wstring_view text);

// The whole content of a file; nothing when it can't be opened.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Widens an 8-bit text byte by byte (each byte becomes the character of the same code).
std::wstring widenBytes(std::string_view text);
