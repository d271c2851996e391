#include "app/probe_process.h"

#include <cwchar>

#include "common/text.h"
#include "common/wire.h"

std::string frameMessage(std::string_view message) {
    WireWriter out;
    out.text(message);
    return out.bytes();
}

std::optional<std::string> lastWholeMessage(std::string_view stream) {
    std::optional<std::string> last;
    WireReader in(stream);
    for (std::string message; in.text(message);) {
        if (!message.empty()) last = message;
    }
    return last;
}

ProbeResult probeResultOf(const ProbeExit& exit, std::string& stream) {
    ProbeResult result;
    result.exit = exit;
    result.lastMessage = lastWholeMessage(stream);
    stream.clear();
    stream.shrink_to_fit();
    return result;
}

namespace {

// The name of each probe kind in the worker's variable, in the order of ProbeKind.
constexpr const char* ProbeKindNames[ProbeKindCount] = {"inventory", "opengl", "vulkan"};

}  // namespace

const char* probeKindName(ProbeKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < ProbeKindCount ? ProbeKindNames[index] : "";
}

std::optional<ProbeKind> probeKindOf(std::string_view name) {
    for (std::size_t index = 0; index < ProbeKindCount; ++index) {
        if (name == ProbeKindNames[index]) return static_cast<ProbeKind>(index);
    }
    return std::nullopt;
}

std::string formatProbeVariable(const ProbeVariable& v) {
    return std::string(probeKindName(v.kind)) + " " + std::to_string(v.pipe) + " " + std::to_string(v.parent);
}

std::optional<ProbeVariable> parseProbeVariable(std::string_view text) {
    const auto number = [&text](std::uint64_t& value) {
        std::size_t digits = 0;
        value = 0;
        while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
            ++digits;
        }
        text.remove_prefix(digits);
        return digits > 0;
    };
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::optional<ProbeKind> kind = probeKindOf(text.substr(0, blank));
    text.remove_prefix(blank + 1);
    ProbeVariable v;
    if (!kind || !number(v.pipe) || text.empty() || text.front() != ' ') return std::nullopt;
    text.remove_prefix(1);
    if (!number(v.parent) || !text.empty()) return std::nullopt;
    v.kind = *kind;
    return v;
}

ProbeEnd probeEndOf(const ProbeExit& exit, bool recordComplete) {
    ProbeEnd end;
    wchar_t cause[64] = {};
    switch (exit.how) {
        case ProbeExit::How::TimedOut:
            std::swprintf(cause, 64, L"no answer within %d seconds", static_cast<int>(ProbeTimeLimit.count()));
            break;
        case ProbeExit::How::TooMuchOutput: copyWide(cause, 64, L"too much output"); break;
        case ProbeExit::How::Stopped: copyWide(cause, 64, L"run stopped"); break;
        case ProbeExit::How::Signal: std::swprintf(cause, 64, L"signal %u", exit.code); break;
        case ProbeExit::How::Exception: std::swprintf(cause, 64, L"exception 0x%08x", exit.code); break;
        case ProbeExit::How::Exited:
            if (exit.code == 0 && recordComplete) return end;
            std::swprintf(cause, 64, L"exit code %u", exit.code);
            break;
    }
    end.abnormal = true;
    end.cause = cause;
    return end;
}
