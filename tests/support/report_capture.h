#pragma once
// Captures what reportPrint writes while the object lives, and what the process writes to its
// standard output (the run's JSON line).

#include <cstdint>
#include <string>

#include "common/report.h"
#include "temp_dir.h"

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

// While the object lives, the standard output (Linux: descriptor 1; Windows: the standard
// output handle, which the run duplicates for its JSON line) goes to a file of its own.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // What was written so far.
    std::string text() const { return dir_.read("output"); }

private:
    TempDir dir_;
    std::intptr_t saved_ = -1;
    std::intptr_t file_ = -1;
};
