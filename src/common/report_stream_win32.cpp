// The report's stream on Windows: standard output reopened onto the dated file or "nul".

#include <cstdio>

#include "common/report.h"

std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName) {
    if (target == ReportTarget::NullDevice) return _wfreopen(L"nul", L"w", stdout);
    return _wfreopen(fileName.c_str(), L"w", stdout);
}
