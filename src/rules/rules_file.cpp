// The rules file on disk: its path beside the settings file, and reading it (rules.h). The
// program only ever reads it.

#include <filesystem>
#include <system_error>

#include "common/system.h"
#include "common/text.h"
#include "rules/rules.h"

namespace {

// Windows takes the wide text as it is; elsewhere a path is made of bytes, so it is converted to
// UTF-8 first.
std::filesystem::path nativePath(const std::wstring& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(wideToUtf8(path));
#endif
}

}  // namespace

// The match is case-sensitive: "tool.ini" gives "tool.rules.json", while "tool.INI" gives an empty
// path, which readRulesFile reports as Absent.
std::wstring rulesPathFor(const std::wstring& settingsPath) {
    static constexpr std::wstring_view Ini = L".ini";
    if (settingsPath.size() < Ini.size() || settingsPath.compare(settingsPath.size() - Ini.size(), Ini.size(), Ini) != 0) {
        return {};
    }
    return settingsPath.substr(0, settingsPath.size() - Ini.size()) + L".rules.json";
}

RulesFile readRulesFile(const std::wstring& path) {
    RulesFile file;
    file.path = path;
    if (path.empty()) return file;
    const std::filesystem::path where = nativePath(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(where, error);
    // Other status failures, such as a denied folder, don't count as absent; they go on to the
    // read.
    if (status.type() == std::filesystem::file_type::not_found) return file;

    // Set ahead of the checks so that each early return below carries it; only a clean parse
    // changes it to Read.
    file.state = RulesFile::State::Invalid;
    const std::optional<std::string> text = readWholeFile(where, RulesFileLimit);
    if (!text) {
        const bool regular = status.type() == std::filesystem::file_type::regular;
        // Asked only of a regular file, since the size of a directory or device has no portable
        // meaning.
        const std::uintmax_t size = regular ? std::filesystem::file_size(where, error) : 0;
        file.cause = regular && !error && size > RulesFileLimit ? "larger than 1 MiB" : "can't be read";
        return file;
    }
    ParsedRules parsed = parseRules(*text);
    if (!parsed.cause.empty()) {
        file.cause = std::move(parsed.cause);
        return file;
    }
    file.state = RulesFile::State::Read;
    file.rules = std::make_shared<const RuleSet>(std::move(parsed.rules));
    return file;
}
