/*
 * Runs the probe workers side by side and collects what they write. Waiting for one worker also
 * reads, times and ends the others, so a later finish may find its worker already done and just
 * hand over the stored output and end. The remaining functions frame the messages, turn the
 * worker's environment variable into text and back, and word an end for the report.
 */
#include "app/probe_process.h"

#include <algorithm>
#include <charconv>
#include <cwchar>
#include <iterator>
#include <utility>

#include "common/wire.h"

std::string frameMessage(std::string_view message) {
    WireWriter out;
    out.write(message);
    return out.bytes();
}

std::optional<std::string> lastWholeMessage(std::string_view stream) {
    std::optional<std::string> last;
    WireReader in(stream);
    for (std::string message; in.text(message);) {
        // A stream that holds just the empty start message gives nothing, not an empty record.
        if (!message.empty()) last = message;
    }
    return last;
}

void ProbeScheduler::start(ProbeKind kind) {
    Worker& w = workers_[static_cast<std::size_t>(kind)];
    // Without a process, finish skips its loop and returns the default normal end with empty
    // output.
    w.process = system_->start(kind);
    w.deadline = system_->now() + StartAllowance + ProbeTimeLimit;
}

ProbeEnd ProbeScheduler::finish(ProbeKind kind, std::string& output) {
    Worker& w = workers_[static_cast<std::size_t>(kind)];
    while (w.process) {
        // This clears the awaited worker too, so the loop below finds nothing to read and the
        // break follows.
        if (system_->stopSignal() != 0) endAll();
        const ProbeClock::time_point now = system_->now();
        ProbeClock::time_point next = ProbeClock::time_point::max();
        std::vector<ProbeProcess*> running;
        for (Worker& x : workers_) {
            if (!x.process) continue;
            // Once it has ended, everything it wrote is there: read to the last byte before its end counts.
            const std::optional<ProbeEnd> ended = x.process->ended();
            const bool underCap = take(x);
            if (ended) {
                x.end = underCap ? *ended : ProbeEnd{ProbeEnd::How::TooMuchOutput};
                x.process.reset();
            } else if (!underCap) {
                end(x, {ProbeEnd::How::TooMuchOutput});
            } else if (now >= x.deadline) {
                end(x, {ProbeEnd::How::NoAnswer});
            } else {
                next = std::min(next, x.deadline);
                running.push_back(x.process.get());
            }
        }
        // Without this check the wait would last until another worker acts, though the awaited
        // result is already there.
        if (!w.process) break;
        system_->wait(running, next);
    }
    // The output is moved out, so a second finish for the same kind returns the same end with
    // empty output.
    output = std::exchange(w.output, {});
    return w.end;
}

void ProbeScheduler::endAll() {
    for (Worker& w : workers_) {
        if (w.process) end(w, {ProbeEnd::How::Stopped});
    }
}

// Reads what the worker has written so far (its first bytes start its time limit); false when it wrote too much.
bool ProbeScheduler::take(Worker& w) {
    char buffer[16384];
    while (const std::size_t n = w.process->read(buffer, sizeof buffer)) {
        if (w.output.size() + n > MaxProbeOutput) return false;
        // First bytes 2 seconds after the start pull the deadline from 25 to 17 seconds; at 12
        // seconds it stays at 25, because it never moves later.
        if (w.output.empty()) w.deadline = std::min(w.deadline, system_->now() + ProbeTimeLimit);
        w.output.append(buffer, n);
    }
    return true;
}

// Ends the worker and takes in what it wrote until then (nothing more of one that wrote too much).
void ProbeScheduler::end(Worker& w, ProbeEnd why) {
    // Killing comes first, so that the last read also gets what was written up to the end.
    w.process->kill();
    if (why.how != ProbeEnd::How::TooMuchOutput) take(w);
    w.end = why;
    w.process.reset();
}

// In the order of ProbeKind.
static constexpr const char* ProbeKindNames[ProbeKindCount] = {"inventory", "opengl", "vulkan"};

std::string formatProbeVariable(const ProbeVariable& v) {
    const char* kind = ProbeKindNames[static_cast<std::size_t>(v.kind)];
    return std::string(kind) + " " + std::to_string(v.pipe) + " " + std::to_string(v.parent);
}

std::optional<ProbeVariable> parseProbeVariable(std::string_view text) {
    // One blank, then 1 to 19 decimal digits, no sign: never more than the value holds.
    const auto number = [&text](std::uint64_t& value) {
        if (!text.starts_with(' ')) return false;
        text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const auto digits = static_cast<std::size_t>(end - text.data());
        text.remove_prefix(digits);
        return error == std::errc{} && digits <= 19;
    };
    // Text without a blank is all kind, and the first number then fails on the empty rest.
    const std::size_t blank = std::min(text.find(' '), text.size());
    const auto kind = std::find(std::begin(ProbeKindNames), std::end(ProbeKindNames), text.substr(0, blank));
    text.remove_prefix(blank);
    ProbeVariable v;
    // For "opengl 5 1234" the first number leaves " 1234" and the second leaves nothing; a
    // trailing blank would be refused.
    if (kind == std::end(ProbeKindNames) || !number(v.pipe) || !number(v.parent) || !text.empty()) return std::nullopt;
    v.kind = static_cast<ProbeKind>(kind - std::begin(ProbeKindNames));
    return v;
}

std::wstring ProbeEnd::cause() const {
    wchar_t text[64] = {};
    switch (how) {
        case How::Normal: return L"";
        case How::Exited: return L"exit code " + std::to_wstring(code);
        case How::Signal: return L"signal " + std::to_wstring(code);
        case How::Exception: std::swprintf(text, 64, L"exception 0x%08x", code); break;
        case How::NoAnswer: return L"no answer within " + std::to_wstring(ProbeTimeLimit.count()) + L" seconds";
        case How::TooMuchOutput: return L"too much output";
        case How::Stopped: return L"run stopped";
        case How::NotRun: return L"not run";
    }
    return text;
}
