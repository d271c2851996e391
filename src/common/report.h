#pragma once
// The report: the plain-text account of a run. Every line goes through reportPrint.
//
// Report formats follow the Windows conventions: %s takes a wide text, %S an 8-bit text,
// %d a 32-bit integer (signed decimal), %02d the same with at least two digits, %#x
// lower-case hexadecimal with "0x" (0 prints as 0), %% a percent sign. The C runtimes do
// not agree on %s/%S, so reports are never formatted by the C runtime: the small formatter
// below checks each literal format against its arguments at compile time.
//
// Output is narrowed character by character: U+0000 to U+00FF become that byte, anything
// else becomes '?'. The stream is text mode, so on Windows "\n" lands as CR LF.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

enum class ReportTarget { DatedFile, NullDevice };

// The dated report name, "tervask_%s_%d-%d-%d_%02d%02d.txt", of the minute a local timestamp
// (localTimestamp) names, formed in 260 wide characters.
std::wstring reportFileName(const std::wstring& computerName, const std::string& startedAt);

// Redirects standard output to the report file in the current folder (after printing
// "create file\n" to the old standard output) or to the null device. The report is written
// under its temporary name and takes its dated name when it is closed, so that runs that
// overlap never mix their reports and a run that is killed leaves its partial report under
// the temporary name or nothing.
void openReport(ReportTarget target, const std::wstring& computerName, const std::string& startedAt);
// Closes the report stream if openReport obtained one and gives the report file its dated
// name; nothing is written afterwards.
void closeReport();

// The report file's dated name while it is open (for an end of the run that publishes it
// with plain system calls); empty for the null device or a report that could not be created.
std::optional<std::wstring> openReportFileName();
// Whether report lines reach a destination now (the file or the null device).
bool reportIsOpen();

// Reopens the standard-output stream onto the report's temporary file (DatedFile) or onto
// the null device. Refused, like a file that can't be created, when the publication of the
// dated name would be (below). False when the reopening failed.
bool reopenStandardOutput(ReportTarget target, const std::wstring& fileName);

// The one way a file of the run is published under its name: the report and the run's
// document in the current folder, and the settings file at the end the watchdog writes. The
// bytes go to a temporary file created new beside the name, "<name>.<process id>.tmp", which
// is then renamed to the name, so that a reader sees the old file or the new one whole and a
// run killed meanwhile leaves its temporary file only.
//
// A guarded name is predictable and its folder may be shared: anything but a plain file of
// the user's own under it (Linux: a regular file with one link that the running user owns;
// Windows: no reparse point, one hard link, reached directly) counts as a file that can't be
// written. It is looked at before the temporary file is created and again before the rename,
// which replaces the name itself and never follows it.
//
// Two steps, so that an end of the run that may call almost nothing can publish too: the
// preparation forms every path ahead (on Windows also the full path the name must be reached
// by); the commit uses plain system calls and allocates nothing, so that a signal handler
// may call it on Linux (async-signal-safe) and a timer thread on Windows while a hung driver
// holds the heap or the loader lock.
struct FilePublication {
    using Path = std::filesystem::path::string_type;
    Path name;
    Path temporary;
    // Windows: the name's full path in the current folder, as the system names the file it
    // opens; empty elsewhere, or when the folder's path can't be had (the check then passes).
    Path reachedAs;
    // False for the settings file, whose save replaces whatever stands at its path.
    bool guarded = true;
    // Linux: the new file's permission bits, before the umask.
    unsigned mode = 0666;
};
FilePublication preparePublication(const std::wstring& name, bool guarded = true, unsigned mode = 0666);
// Writes 'bytes' to the temporary file, created new, then renames it to the name; without
// bytes the temporary file holds the file already (the report's stream, closed by now) and
// is only renamed. A refused name or a failed step removes the temporary file and publishes
// nothing: false then.
bool commitPublication(const FilePublication& file, std::optional<std::string_view> bytes);

namespace report_detail {

enum class ArgKind { Wide, Narrow, Integer };

// An argument as the formatter takes it, of the kind its conversion was checked against.
struct Arg {
    const wchar_t* wide = nullptr;
    const char* narrow = nullptr;
    long long integer = 0;
};

template <class T>
constexpr ArgKind kindOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_convertible_v<U, std::wstring_view>) {
        return ArgKind::Wide;
    } else if constexpr (std::is_convertible_v<U, std::string_view> ||
                         std::is_convertible_v<std::decay_t<U>, const unsigned char*>) {
        return ArgKind::Narrow;
    } else {
        static_assert(std::is_integral_v<U> || std::is_enum_v<U>, "report arguments are texts or integers");
        return ArgKind::Integer;
    }
}

// A text argument as a terminated text: a string's own, or the pointer itself.
template <class T>
Arg makeArg(const T& value) {
    static_assert(!std::is_same_v<T, std::wstring_view>, "pass a terminated text");
    if constexpr (kindOf<T>() == ArgKind::Integer) {
        return {.integer = static_cast<long long>(value)};
    } else if constexpr (requires { value.c_str(); }) {
        return makeArg(value.c_str());
    } else if constexpr (kindOf<T>() == ArgKind::Wide) {
        return {.wide = value};
    } else {
        return {.narrow = reinterpret_cast<const char*>(value)};
    }
}

// Walks a format and checks each conversion against the kinds of the arguments.
constexpr bool formatMatches(const wchar_t* f, const ArgKind* kinds, std::size_t count) {
    std::size_t used = 0;
    for (; *f; ++f) {
        if (*f != L'%') continue;
        ++f;
        ArgKind want;
        if (*f == L'%') continue;
        if (*f == L's') want = ArgKind::Wide;
        else if (*f == L'S') want = ArgKind::Narrow;
        else if (*f == L'd') want = ArgKind::Integer;
        else if (f[0] == L'0' && f[1] == L'2' && f[2] == L'd') { want = ArgKind::Integer; f += 2; }
        else if (f[0] == L'#' && f[1] == L'x') { want = ArgKind::Integer; f += 1; }
        else return false;
        if (used >= count || kinds[used] != want) return false;
        ++used;
    }
    return used == count;
}

template <class... Args>
struct Format {
    const wchar_t* text;
    template <std::size_t N>
    consteval Format(const wchar_t (&s)[N]) : text(s) {
        constexpr ArgKind kinds[sizeof...(Args) + 1] = {kindOf<Args>()..., ArgKind::Integer};
        if (!formatMatches(s, kinds, sizeof...(Args))) throw "report format does not match its arguments";
    }
};

std::wstring formatArgs(const wchar_t* format, const Arg* args);

}  // namespace report_detail

// Formats a report format with its arguments, the format checked against them as the
// program is built.
template <class... Args>
std::wstring formatReport(report_detail::Format<std::type_identity_t<Args>...> format, const Args&... args) {
    const report_detail::Arg list[sizeof...(Args) + 1] = {report_detail::makeArg(args)...};
    return report_detail::formatArgs(format.text, list);
}

std::string narrowReportText(std::wstring_view text);

// Writes report text that was formatted before (judged lines).
void reportWrite(const std::wstring& text);

template <class... Args>
void reportPrint(report_detail::Format<std::type_identity_t<Args>...> format, const Args&... args) {
    reportWrite(formatReport<Args...>(format, args...));
}

// Tests capture the report instead of standard output; an empty function restores it.
void setReportCapture(std::function<void(std::string_view)> capture);

// Report lines formatted now and written later: what a judge hands back to the run, which
// prints it in the report's order. The formats are checked exactly as reportPrint's.
class ReportLines {
public:
    template <class... Args>
    void print(report_detail::Format<std::type_identity_t<Args>...> format, const Args&... args) {
        text_ += formatReport<Args...>(format, args...);
    }
    const std::wstring& text() const { return text_; }
    void append(const ReportLines& other) { text_ += other.text_; }

private:
    std::wstring text_;
};

inline void reportPrint(const ReportLines& lines) { reportWrite(lines.text()); }
