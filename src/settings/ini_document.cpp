#include "settings/ini_document.h"

#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace {

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, const std::wstring& b) {
    return std::ranges::equal(utf8ToWide(a), b, {}, asciiLower<wchar_t>, asciiLower<wchar_t>);
}

// A section header "[name]": returns the trimmed name.
std::optional<std::string_view> sectionName(std::string_view raw) {
    const std::string_view t = trim(raw);
    const std::size_t close = t.find(']');
    if (!t.starts_with('[') || close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// A "key=value" line (not a comment; the callers tell section headers apart first): the
// trimmed key and the raw value text behind '='.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view raw) {
    const std::string_view t = trim(raw);
    if (!t.empty() && (t.front() == ';' || t.front() == '#')) return std::nullopt;
    // Only the first '=' splits, so a value may hold more of them: "a=b=c" gives "a" and "b=c".
    std::size_t eq = raw.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(raw.substr(0, eq)), raw.substr(eq + 1)};
}

// UTF-16 bytes (without their mark) as UTF-8; surrogate pairs are joined, a lone surrogate
// becomes U+FFFD and an odd last byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const auto c = static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        // A 32-bit wchar_t takes the pair as one character; wideToUtf8 joins the pairs of a
        // 16-bit wchar_t and replaces lone surrogates itself.
        const std::uint32_t high = wide.empty() ? 0 : static_cast<std::uint32_t>(wide.back());
        if (sizeof(wchar_t) == 4 && high >= 0xD800 && high <= 0xDBFF && c >= 0xDC00 && c <= 0xDFFF) {
            wide.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
        } else {
            wide += static_cast<wchar_t>(c);
        }
    }
    return wideToUtf8(wide);
}

// UTF-8 text as UTF-16 bytes (without a mark).
std::string utf8ToUtf16(const std::string& text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](std::uint32_t u) {
        out += static_cast<char>(bigEndian ? u >> 8 : u & 0xFF);
        out += static_cast<char>(bigEndian ? u & 0xFF : u >> 8);
    };
    for (wchar_t w : utf8ToWide(text)) {
        auto c = static_cast<std::uint32_t>(w);
        // Past 16 bits (only where wchar_t holds such a character): the high surrogate first.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        put(c);
    }
    return out;
}

}  // namespace

IniDocument IniDocument::parse(const std::string& fileContent) {
    IniDocument doc;
    for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (fileContent.starts_with(mark)) doc.mark_ = mark;
    }
    const std::string_view body = std::string_view(fileContent).substr(doc.mark_.size());
    const std::string text = doc.mark_.size() == 2 ? utf16ToUtf8(body, doc.mark_ == "\xFE\xFF") : std::string(body);
    for (std::string_view rest = text; !rest.empty();) {
        // The last line may have no ending.
        const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        const std::size_t endingSize = end == rest.size() ? 0 : rest.substr(end, 2) == "\r\n" ? 2 : 1;
        doc.lines_.push_back({std::string(rest.substr(0, end)), std::string(rest.substr(end, endingSize))});
        rest.remove_prefix(end + endingSize);
    }
    return doc;
}

std::string IniDocument::serialize() const {
    std::string text;
    for (const Line& line : lines_) text += line.raw + line.ending;
    return mark_ + (mark_.size() == 2 ? utf8ToUtf16(text, mark_ == "\xFE\xFF") : text);
}

std::optional<std::wstring> IniDocument::get(const std::wstring& section, const std::wstring& key) const {
    bool inSection = false;
    for (const Line& line : lines_) {
        if (auto name = sectionName(line.raw)) {
            // The first section of the name is the one read.
            if (inSection) return std::nullopt;
            inSection = equalsNoCase(*name, section);
            continue;
        }
        if (!inSection) continue;
        const auto kv = keyValue(line.raw);
        if (!kv || !equalsNoCase(kv->first, key)) continue;
        std::string_view value = trim(kv->second);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return utf8ToWide(value).substr(0, ProfileValueCapacity - 1);
    }
    return std::nullopt;
}

void IniDocument::set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    const std::string newLine = wideToUtf8(key) + "=" + wideToUtf8(value);
    const auto ended = std::find_if(lines_.begin(), lines_.end(), [](const Line& line) { return !line.ending.empty(); });
    const std::string ending = ended == lines_.end() ? "\n" : ended->ending;
    const auto header = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) {
        const auto name = sectionName(line.raw);
        return name && equalsNoCase(*name, section);
    });

    // Below the section's header; a file without the section gets it at its end, the key in it.
    std::size_t insertAt = static_cast<std::size_t>(header - lines_.begin()) + 1;
    if (header == lines_.end()) {
        if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = ending;
        lines_.push_back({"[" + wideToUtf8(section) + "]", ending});
    }

    // Within the section: replace the first line of the key, or append after its last
    // non-blank line.
    for (std::size_t i = insertAt; i < lines_.size(); ++i) {
        if (sectionName(lines_[i].raw)) break;
        if (auto kv = keyValue(lines_[i].raw); kv && equalsNoCase(kv->first, key)) {
            lines_[i].raw = newLine;
            return;
        }
        if (!trim(lines_[i].raw).empty()) insertAt = i + 1;
    }
    if (lines_[insertAt - 1].ending.empty()) lines_[insertAt - 1].ending = ending;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{newLine, ending});
}
