#include "app/probe_process.h"

#include <cwchar>

std::string frameMessage(std::string_view message) {
    std::string frame;
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    frame.append(message);
    return frame;
}

std::optional<std::string> lastWholeMessage(std::string_view stream) {
    std::optional<std::string> last;
    std::size_t pos = 0;
    while (stream.size() - pos >= 4) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[pos + i])) << (8 * i);
        if (stream.size() - pos - 4 < size) break;
        last = std::string(stream.substr(pos + 4, size));
        pos += 4 + size;
    }
    return last;
}

const char* probeKindName(ProbeKind kind) { return kind == ProbeKind::OpenGl ? "opengl" : "vulkan"; }

std::optional<ProbeKind> probeKindOf(std::string_view name) {
    if (name == "opengl") return ProbeKind::OpenGl;
    if (name == "vulkan") return ProbeKind::Vulkan;
    return std::nullopt;
}

ProbeEnd probeEndOf(const ProbeExit& exit, bool recordComplete) {
    ProbeEnd end;
    wchar_t cause[64] = {};
    switch (exit.how) {
        case ProbeExit::How::TimedOut:
            std::swprintf(cause, 64, L"no answer within %d seconds", static_cast<int>(ProbeTimeLimit.count()));
            break;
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
