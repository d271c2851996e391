// The report's stream on Linux: standard output reopened onto the dated file or /dev/null.

#include <cstdio>

#include "common/report.h"
#include "common/text.h"

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return std::freopen("/dev/null", "w", stdout);
    return std::freopen(wideToUtf8(fileName).c_str(), "w", stdout);
}
