#include "common/report.h"

#include <cstdio>
#include <utility>

namespace {

enum class StreamState { Unopened, Open, Lost, Closed };

StreamState streamState = StreamState::Unopened;
std::FILE* reportStream = nullptr;
// The dated name of the report file while it is written under its temporary name.
std::wstring reportFile;
std::function<void(std::string_view)> reportCapture;

void appendUnsigned(std::wstring& out, unsigned long long value, unsigned base, std::size_t minDigits) {
    wchar_t digits[32];
    std::size_t n = 0;
    do {
        unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + (d - 10));
        value /= base;
    } while (value != 0);
    while (n < minDigits) digits[n++] = L'0';
    while (n > 0) out += digits[--n];
}

void appendSigned(std::wstring& out, std::int32_t value, std::size_t minDigits) {
    long long v = value;
    if (v < 0) {
        out += L'-';
        v = -v;
    }
    appendUnsigned(out, static_cast<unsigned long long>(v), 10, minDigits);
}

void writeStdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::string narrowReportText(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        out += code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
    }
    return out;
}

std::wstring report_detail::formatArgs(const wchar_t* f, const Arg* args, std::size_t count) {
    std::wstring out;
    std::size_t next = 0;
    auto take = [&]() -> const Arg* { return next < count ? &args[next++] : nullptr; };
    for (; *f; ++f) {
        if (*f != L'%') {
            out += *f;
            continue;
        }
        ++f;
        if (*f == L'\0') break;
        if (*f == L'%') {
            out += L'%';
        } else if (*f == L's') {
            if (const Arg* a = take()) out += a->wide ? a->wide : L"(null)";
        } else if (*f == L'S') {
            if (const Arg* a = take()) {
                const char* s = a->narrow ? a->narrow : "(null)";
                for (; *s; ++s) out += static_cast<wchar_t>(static_cast<unsigned char>(*s));
            }
        } else if (*f == L'd') {
            if (const Arg* a = take()) appendSigned(out, static_cast<std::int32_t>(a->integer), 1);
        } else if (f[0] == L'0' && f[1] == L'2' && f[2] == L'd') {
            f += 2;
            if (const Arg* a = take()) appendSigned(out, static_cast<std::int32_t>(a->integer), 2);
        } else if (f[0] == L'#' && f[1] == L'x') {
            f += 1;
            if (const Arg* a = take()) {
                auto v = static_cast<std::uint32_t>(a->integer);
                if (v != 0) out += L"0x";
                appendUnsigned(out, v, 16, 1);
            }
        } else {
            // Not a conversion of the report: shown as written.
            out += L'%';
            out += *f;
        }
    }
    return out;
}

void reportWrite(const std::wstring& text) {
    std::string bytes = narrowReportText(text);
    if (reportCapture) {
        reportCapture(bytes);
        return;
    }
    switch (streamState) {
        case StreamState::Unopened:
            writeStdout(bytes);
            break;
        case StreamState::Open:
            std::fwrite(bytes.data(), 1, bytes.size(), reportStream);
            std::fflush(reportStream);
            break;
        case StreamState::Lost:
        case StreamState::Closed:
            // The report file could not be created, or the report is closed: the line is lost.
            break;
    }
}

void setReportCapture(std::function<void(std::string_view)> capture) {
    reportCapture = std::move(capture);
    if (!reportCapture && streamState == StreamState::Closed) streamState = StreamState::Unopened;
}

std::wstring reportFileName(const std::wstring& computerName, const LocalTime& time) {
    std::wstring name = formatReport(L"tervask_%s_%d-%d-%d_%02d%02d.txt", computerName, time.year, time.month,
                                     time.day, time.hour, time.minute);
    if (name.size() > 259) name.resize(259);
    return name;
}

void openReport(ReportTarget target, const std::wstring& computerName, const LocalTime& time) {
    if (reportCapture) {
        // A captured report has its destination already; standard output stays as it is.
        streamState = StreamState::Open;
        return;
    }
    std::wstring fileName;
    if (target == ReportTarget::DatedFile) {
        writeStdout("create file\n");
        fileName = reportFileName(computerName, time);
    }
    std::fflush(stdout);
    reportStream = reopenStandardOutput(target, fileName);
    streamState = reportStream ? StreamState::Open : StreamState::Lost;
    if (reportStream && target == ReportTarget::DatedFile) reportFile = fileName;
}

void closeReport() {
    if (streamState == StreamState::Open && reportStream) {
        std::fclose(reportStream);
        if (!reportFile.empty()) commitPublication(preparePublication(reportFile), std::nullopt);
    }
    reportFile.clear();
    reportStream = nullptr;
    streamState = StreamState::Closed;
}

std::optional<std::wstring> openReportFileName() {
    if (streamState != StreamState::Open || reportFile.empty()) return std::nullopt;
    return reportFile;
}

bool reportIsOpen() { return streamState == StreamState::Open && reportStream != nullptr && !reportCapture; }
