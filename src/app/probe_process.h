#pragma once
// Probe processes: the driver-facing collectors run in a copy of this executable started
// in a worker role, so that a driver that crashes or hangs costs its stage only, never the
// run. The worker streams its record to the run as it grows (one framed message per step,
// each the whole record so far); the run keeps the last whole message and learns from the
// system how the worker ended. The worker never writes the report or the settings.
//
// The worker role is chosen by an inherited pipe named in the worker's environment,
// together with the run's process id; both are checked, so no command line selects it and
// a stray variable in a user's environment does nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/run.h"

enum class ProbeKind { OpenGl, Vulkan };

// How long a probe may take, from its start to its last message.
inline constexpr std::chrono::seconds ProbeTimeLimit{15};

// How a probe process ended, as the system tells it.
struct ProbeExit {
    enum class How { Exited, Signal, Exception, TimedOut };
    How how = How::Exited;
    // Exited: the exit code; Signal: the signal number; Exception: the exception code.
    std::uint32_t code = 0;
};

// What the run learns from a probe process: its last whole message and its end.
struct ProbeResult {
    std::optional<std::string> lastMessage;
    ProbeExit exit;
};

// A probe process started by the run.
class ProbeProcess {
public:
    virtual ~ProbeProcess() = default;
    // Waits until the worker has ended, or kills it when its time is up.
    virtual ProbeResult finish() = 0;
};

// Starts this executable again as the worker for 'kind'; null when no process can be
// started (the run then collects in its own process).
std::unique_ptr<ProbeProcess> startProbeProcess(ProbeKind kind);

// The end of a probe as the report states it: abnormal when the system reports a crash,
// a signal, a non-zero exit or no answer in time, or when the record is not whole.
ProbeEnd probeEndOf(const ProbeExit& exit, bool recordComplete);

// The worker's collectors: each runs its collector and hands every state of the record,
// encoded, to 'send'.
using ProbeSend = std::function<void(const std::string& message)>;
using ProbeWorkers = std::map<ProbeKind, std::function<void(const ProbeSend& send)>>;

// The collectors of this platform's probes (the run's wiring).
ProbeWorkers platformProbeWorkers();

// When this process was started as a probe worker, runs the worker and ends the process;
// otherwise returns at once.
void runProbeWorkerIfAsked(const ProbeWorkers& workers);

// Framing of the messages on the pipe: a 32-bit little-endian length, then the message.
std::string frameMessage(std::string_view message);
// The last whole message in a stream of frames; a frame cut short at the end is ignored.
std::optional<std::string> lastWholeMessage(std::string_view stream);

// The environment variable that names the pipe, and the text it holds:
// "<kind> <pipe> <run's process id>".
inline constexpr char ProbeEnvironmentName[] = "TERVASK_PROBE";
const char* probeKindName(ProbeKind kind);
std::optional<ProbeKind> probeKindOf(std::string_view name);
