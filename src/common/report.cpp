#include "common/report.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "common/text.h"

namespace {

// Where report lines go when they are not captured: standard output until the report is
// opened, then the report (standard output reopened onto it); nowhere when it could not be
// created, and once it is closed.
enum class Destination { StandardOutput, Report, Nowhere };

Destination destination = Destination::StandardOutput;
// The dated name of the report file while it is written under its temporary name.
std::optional<std::wstring> reportFile;
std::function<void(std::string_view)> reportCapture;

void appendUnsigned(std::wstring& out, unsigned long long value, int base, std::size_t minDigits) {
    char digits[32];
    const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + 32, value, base).ptr - digits);
    if (n < minDigits) out.append(minDigits - n, L'0');
    out.append(digits, digits + n);
}

void writeStandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::string narrowReportText(std::wstring_view text) {
    std::string out(text.size(), '?');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<std::uint32_t>(text[i]) <= 0xFF) out[i] = static_cast<char>(text[i]);
    }
    return out;
}

// Only formats checked against their arguments as the program was built reach here: every
// '%' starts "%%" or a conversion of the report, and every conversion has its argument.
std::wstring report_detail::formatArgs(const wchar_t* f, const Arg* args) {
    std::wstring out;
    for (; *f; ++f) {
        if (*f != L'%') {
            out += *f;
            continue;
        }
        ++f;
        if (*f == L'%') {
            out += L'%';
            continue;
        }
        const Arg& a = *args++;
        if (*f == L's') {
            out += a.wide ? a.wide : L"(null)";
        } else if (*f == L'S') {
            out += widenBytes(a.narrow ? a.narrow : "(null)");
        } else if (*f == L'#') {
            ++f;
            const auto v = static_cast<std::uint32_t>(a.integer);
            if (v != 0) out += L"0x";
            appendUnsigned(out, v, 16, 1);
        } else {
            // %d, or %02d with at least two digits.
            const std::size_t minDigits = *f == L'0' ? 2 : 1;
            if (minDigits == 2) f += 2;
            const long long v = static_cast<std::int32_t>(a.integer);
            if (v < 0) out += L'-';
            appendUnsigned(out, static_cast<unsigned long long>(v < 0 ? -v : v), 10, minDigits);
        }
    }
    return out;
}

void reportWrite(const std::wstring& text) {
    const std::string bytes = narrowReportText(text);
    if (reportCapture) {
        reportCapture(bytes);
    } else if (destination != Destination::Nowhere) {
        writeStandardOutput(bytes);
    }
    // Otherwise the report file could not be created, or the report is closed: the line is lost.
}

void setReportCapture(std::function<void(std::string_view)> capture) {
    reportCapture = std::move(capture);
    if (!reportCapture) destination = Destination::StandardOutput;
}

std::wstring reportFileName(const std::wstring& computerName, const std::string& startedAt) {
    // Year, month, day, hour and minute; a part the text lacks is 0.
    int t[5] = {};
    std::sscanf(startedAt.c_str(), "%d-%d-%dT%d:%d", &t[0], &t[1], &t[2], &t[3], &t[4]);
    std::wstring name = formatReport(L"tervask_%s_%d-%d-%d_%02d%02d.txt", computerName, t[0], t[1], t[2], t[3], t[4]);
    if (name.size() > 259) name.resize(259);
    return name;
}

void openReport(ReportTarget target, const std::wstring& computerName, const std::string& startedAt) {
    // A captured report has its destination already; standard output stays as it is.
    destination = Destination::Nowhere;
    if (reportCapture) return;
    std::wstring fileName;
    if (target == ReportTarget::DatedFile) {
        writeStandardOutput("create file\n");
        fileName = reportFileName(computerName, startedAt);
    }
    if (!reopenStandardOutput(target, fileName)) return;
    destination = Destination::Report;
    if (target == ReportTarget::DatedFile) reportFile = fileName;
}

void closeReport() {
    if (destination == Destination::Report) {
        std::fclose(stdout);
        if (reportFile) commitPublication(preparePublication(*reportFile), std::nullopt);
    }
    reportFile.reset();
    destination = Destination::Nowhere;
}

std::optional<std::wstring> openReportFileName() { return reportFile; }

bool reportIsOpen() { return destination == Destination::Report && !reportCapture; }
