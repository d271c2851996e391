#pragma once
// Captures what reportPrint writes while the object lives.

#include <string>

#include "common/report.h"

class ReportCapture {
public:
    ReportCapture() {
        setReportCapture([this](std::string_view bytes) { text_.append(bytes); });
    }
    ~ReportCapture() { setReportCapture({}); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};
