#include "settings/ini_document.h"

#include "common/text.h"

namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, const std::wstring& b) {
    std::wstring wa = utf8ToWide(a);
    if (wa.size() != b.size()) return false;
    for (std::size_t i = 0; i < wa.size(); ++i) {
        auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
        if (fold(wa[i]) != fold(b[i])) return false;
    }
    return true;
}

// A section header "[name]": returns the trimmed name.
std::optional<std::string_view> sectionName(std::string_view raw) {
    std::string_view t = trim(raw);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool isComment(std::string_view raw) {
    std::string_view t = trim(raw);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// A "key=value" line: the trimmed key and the raw value text behind '='.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view raw) {
    if (isComment(raw) || sectionName(raw)) return std::nullopt;
    std::size_t eq = raw.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(raw.substr(0, eq)), raw.substr(eq + 1)};
}

}  // namespace

IniDocument IniDocument::parse(const std::string& content) {
    IniDocument doc;
    std::string_view rest = content;
    if (rest.size() >= 3 && rest.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = true;
        rest.remove_prefix(3);
    }
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            line.raw = std::string(rest);
            rest = {};
        } else {
            std::string_view body = rest.substr(0, nl);
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                line.ending = "\r\n";
            } else {
                line.ending = "\n";
            }
            line.raw = std::string(body);
            rest.remove_prefix(nl + 1);
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

std::string IniDocument::serialize() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const Line& line : lines_) out += line.raw + line.ending;
    return out;
}

std::optional<std::wstring> IniDocument::get(const std::wstring& section, const std::wstring& key) const {
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : lines_) {
        if (auto name = sectionName(line.raw)) {
            // The first section of the name is the one read.
            if (inSection) return std::nullopt;
            inSection = !sectionSeen && equalsNoCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        auto kv = keyValue(line.raw);
        if (!kv || !equalsNoCase(kv->first, key)) continue;
        std::string_view value = trim(kv->second);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::wstring wide = utf8ToWide(value);
        if (wide.size() > ProfileValueCapacity - 1) wide.resize(ProfileValueCapacity - 1);
        return wide;
    }
    return std::nullopt;
}

void IniDocument::set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    const std::string newLine = wideToUtf8(key) + "=" + wideToUtf8(value);
    std::string ending = "\n";
    for (const Line& line : lines_) {
        if (!line.ending.empty()) {
            ending = line.ending;
            break;
        }
    }

    std::optional<std::size_t> sectionLine;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = sectionName(lines_[i].raw); name && equalsNoCase(*name, section)) {
            sectionLine = i;
            break;
        }
    }

    if (!sectionLine) {
        if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = ending;
        lines_.push_back({"[" + wideToUtf8(section) + "]", ending});
        lines_.push_back({newLine, ending});
        return;
    }

    // Within the section: replace the first line of the key, or append after its last
    // non-blank line.
    std::size_t insertAt = *sectionLine + 1;
    for (std::size_t i = *sectionLine + 1; i < lines_.size(); ++i) {
        if (sectionName(lines_[i].raw)) break;
        if (auto kv = keyValue(lines_[i].raw); kv && equalsNoCase(kv->first, key)) {
            lines_[i].raw = newLine;
            return;
        }
        if (!trim(lines_[i].raw).empty()) insertAt = i + 1;
    }
    if (insertAt > 0 && lines_[insertAt - 1].ending.empty()) lines_[insertAt - 1].ending = ending;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{newLine, ending});
}
