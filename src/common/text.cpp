/*
 * Converts between wide strings and UTF-8, with small helpers for fixed wide buffers, first lines
 * and raw bytes. The functions share no state. The conversions report no error: a lone surrogate
 * or a broken sequence becomes U+FFFD and the rest is still converted.
 */
#include "common/text.h"

#include <cstdint>

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: join surrogate pairs; a lone surrogate becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // A surrogate still here found no partner above, or wchar_t is 32 bits wide and pairs are
        // not joined.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The lead byte has one high bit set per byte of the sequence, then c's highest bits;
        // each continuation byte carries six bits.
        const int continuations = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        // The cast drops the bits above the low byte: U+20AC has two continuations, 0x1FE0 | 0x2
        // is cut to E2, then 82 and AC follow.
        out += static_cast<char>((0xFF00 >> (continuations + 1)) | (c >> (6 * continuations)));
        for (int k = continuations - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
    }
    return out;
}

std::wstring utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte tells the sequence's length (0: no lead byte) and holds c's highest bits.
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t c = len == 1 ? b : b & (0x7F >> len);
        if (len == 0 || i + len > text.size()) {
            c = 0xFFFD;
            len = 1;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) {
                c = 0xFFFD;
                // Skips only the bytes that fitted, so the offending one is read again as a lead:
                // E2 82 41 gives U+FFFD, then "A". As k is at least 1, the loop always advances.
                len = k;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        i += len;
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000 && c <= 0x10FFFF) {
                c -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (c >> 10));
                out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
                continue;
            }
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// Stops at the terminator or at the capacity, so an unterminated buffer is not overrun.
void lowerAscii(wchar_t* text, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity && text[i] != L'\0'; ++i) {
        text[i] = asciiLower(text[i]);
    }
}

void copyWide(wchar_t* dest, std::size_t capacity, std::wstring_view text) {
    if (capacity == 0) return;
    // The count copied is also the terminator's index: "abcdef" with capacity 4 leaves "abc".
    dest[text.copy(dest, capacity - 1)] = L'\0';
}

std::string firstLine(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    // On a blank line npos + 1 wraps to 0, which gives an empty string.
    return std::string(line.substr(0, line.find_last_not_of(" \t\n\v\f\r") + 1));
}

std::wstring widenBytes(std::string_view text) {
    // Unsigned, so that byte E9 widens to 0xE9 and is not sign-extended.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    return std::wstring(bytes, bytes + text.size());
}
