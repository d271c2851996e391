#pragma once
// An INI document with the semantics of the Windows private-profile functions, for
// platforms that do not have them: sections and keys matched without regard to case,
// blanks around keys and values trimmed, one pair of enclosing quotes removed from a
// value, the first of duplicate keys wins, values cut to 1023 characters. Writing a key
// replaces its line in place or appends it to its section; every other line of the file,
// comments included, stays exactly as it was.

#include <optional>
#include <string>
#include <vector>

class IniDocument {
public:
    static IniDocument parse(const std::string& utf8Content);
    std::string serialize() const;

    std::optional<std::wstring> get(const std::wstring& section, const std::wstring& key) const;
    void set(const std::wstring& section, const std::wstring& key, const std::wstring& value);

private:
    struct Line {
        std::string raw;        // the line as it stands in the file, without its line end
        std::string ending;     // "\n", "\r\n" or "" for a last line without one
    };
    std::vector<Line> lines_;
    bool bom_ = false;
};

inline constexpr std::size_t ProfileValueCapacity = 1024;
