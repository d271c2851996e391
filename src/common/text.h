#pragma once
// Small text helpers shared by the platform layers: wide text <-> UTF-8 for file names and
// environment strings on Linux, and bounded copies into the fixed wide buffers of the records.

#include <cstddef>
#include <string>
#include <string_view>

// 'A'..'Z' to 'a'..'z'; every other character as it is (no locale, no other script).
template <typename Char>
constexpr Char asciiLower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

std::string wideToUtf8(std::wstring_view text);
std::wstring utf8ToWide(std::string_view text);

// Lowers 'A'..'Z' in place, up to the terminator or the capacity; nothing else changes.
void lowerAscii(wchar_t* text, std::size_t capacity);

// Copies at most capacity-1 characters of text into dest and terminates it.
void copyWide(wchar_t* dest, std::size_t capacity, std::wstring_view text);

// The text up to its first line end, without the blanks at its end: what a one-line system
// file (sysfs, /proc) says.
std::string firstLine(std::string_view text);

// Widens an 8-bit text byte by byte (each byte becomes the character of the same code).
std::wstring widenBytes(std::string_view text);

// The text of a fixed-size field: up to its first NUL, or the whole field when it has none.
template <typename Char>
std::basic_string<Char> textUpToNul(const Char* field, std::size_t size) {
    const std::basic_string_view<Char> text(field, size);
    return std::basic_string<Char>(text.substr(0, text.find(Char{})));
}
