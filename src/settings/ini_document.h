#pragma once
// An INI document with the semantics of the Windows private-profile functions, for
// platforms that do not have them: sections and keys matched without regard to case,
// blanks around keys and values trimmed, one pair of enclosing quotes removed from a
// value, the first of duplicate keys wins, values cut to 1023 characters. Writing a key
// replaces its line in place or appends it to its section; every other line of the file,
// comments included, stays exactly as it was.
//
// As the profile functions do, a file that starts with a UTF-16 byte-order mark (little or
// big endian) is read as UTF-16 and written back in the same form; any other file is taken
// as UTF-8, with or without its mark. Lines end in LF, CR LF or a lone CR; each line keeps
// its own ending, and new lines take the first ending of the file.

#include <optional>
#include <string>
#include <vector>

class IniDocument {
public:
    // The file's bytes; serialize gives them back in the encoding they came in.
    static IniDocument parse(const std::string& fileContent);
    std::string serialize() const;

    std::optional<std::wstring> get(const std::wstring& section, const std::wstring& key) const;
    void set(const std::wstring& section, const std::wstring& key, const std::wstring& value);

private:
    struct Line {
        std::string raw;        // the line as it stands in the file, without its line end (UTF-8)
        std::string ending;     // "\n", "\r\n", "\r" or "" for a last line without one
    };
    std::vector<Line> lines_;
    // The byte-order mark the file starts with, written back before its lines; a two-byte
    // mark is UTF-16's (FF FE little endian, FE FF big endian), and the lines are then UTF-16.
    std::string mark_;
};

inline constexpr std::size_t ProfileValueCapacity = 1024;
