#pragma once
// Probe processes: the collectors run in copies of this executable started in a worker role,
// so that a driver or a system service that crashes or hangs costs its stage only, never the
// run. The worker streams its record to the run as it grows (one framed message per step,
// each the whole record so far); the run keeps the last whole message and learns from the
// system how the worker ended. The worker never writes the report or the settings.
//
// The run's process itself loads no graphics library: the inventory, OpenGL and Vulkan
// collectors each run in a worker of their own, started together, and the run reads all
// their pipes in one loop until each has ended or its time is up.
//
// The worker role is chosen by an inherited pipe named in the worker's environment,
// together with the run's process id; no command line selects it. A process that finds the
// variable is a worker or nothing: when the run is gone or the pipe does not check out, it
// ends at once, silently, before it touches a file, and never goes on as a run.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/run.h"

enum class ProbeKind { Inventory, OpenGl, Vulkan };
inline constexpr std::size_t ProbeKindCount = 3;

// How long a probe may take, from its start to its last message. A worker says it has
// started (an empty message) before it does anything else; the time counts from then, so
// that a system slow to start processes is not taken for a driver that does not answer, but
// never from later than StartAllowance after the run started the process.
inline constexpr std::chrono::seconds ProbeTimeLimit{15};
inline constexpr std::chrono::seconds StartAllowance{10};
// A worker ends itself this long after its start, should the run not end it first.
inline constexpr std::chrono::seconds WorkerSelfLimit = ProbeTimeLimit + StartAllowance + std::chrono::seconds{5};
// The most a worker may write; a worker that writes more is ended.
inline constexpr std::size_t MaxProbeOutput = std::size_t{1} << 20;

// How a probe process ended, as the system tells it.
struct ProbeExit {
    enum class How { Exited, Signal, Exception, TimedOut, TooMuchOutput, Stopped };
    How how = How::Exited;
    // Exited: the exit code; Signal: the signal number; Exception: the exception code;
    // Stopped: the signal that stopped the run.
    std::uint32_t code = 0;
};

// What the run learns from a probe process: its last whole message and its end.
struct ProbeResult {
    std::optional<std::string> lastMessage;
    ProbeExit exit;
};

// The probe processes of one run. Started together from the run's main thread; every wait
// reads all pipes of the workers still running, so a worker never waits for the run to read
// and the time of one is never spent waiting on another.
class ProbeGroup {
public:
    virtual ~ProbeGroup() = default;
    // Starts this executable again as the worker for 'kind'; false when no process can be
    // started (the run then collects in its own process).
    virtual bool start(ProbeKind kind) = 0;
    // Reads every running worker's output until the worker of 'kind' has ended, has written
    // too much, or its time is up (it is then ended); a worker that has ended is never taken
    // for one that did not answer, and what it wrote is read to the last byte. Ends every
    // worker at once when the run is asked to stop.
    virtual ProbeResult finish(ProbeKind kind) = 0;
    // Ends every worker still running (the run is stopping).
    virtual void endAll() = 0;
};

// The probe processes of this platform.
std::unique_ptr<ProbeGroup> makeProbeGroup();

// The end of a probe as the report states it: abnormal when the system reports a crash,
// a signal, a non-zero exit, too much output, no answer in time or a stopped run, or when
// the record is not whole.
ProbeEnd probeEndOf(const ProbeExit& exit, bool recordComplete);

// The worker's collectors: each runs its collector and hands every state of the record,
// encoded, to 'send'.
using ProbeSend = std::function<void(const std::string& message)>;
using ProbeWorkers = std::map<ProbeKind, std::function<void(const ProbeSend& send)>>;

// The collectors of this platform's probes (the run's wiring).
ProbeWorkers platformProbeWorkers();

// When this process was started as a probe worker (the variable is present, well-formed or
// not), runs the worker or ends at once, and ends the process either way; otherwise returns
// at once.
void runProbeWorkerIfAsked(const ProbeWorkers& workers);

// What the run learns from a worker that has ended: the last whole message of all it wrote,
// and how it ended. The stream is emptied and its memory given back.
ProbeResult probeResultOf(const ProbeExit& exit, std::string& stream);

// Framing of the messages on the pipe: a 32-bit little-endian length, then the message.
std::string frameMessage(std::string_view message);
// The last whole message in a stream of frames; a frame cut short at the end and the empty
// message a worker starts with are ignored.
std::optional<std::string> lastWholeMessage(std::string_view stream);

// The environment variable that names the pipe, and the text it holds:
// "<kind> <pipe> <run's process id>".
inline constexpr char ProbeEnvironmentName[] = "TERVASK_PROBE";
const char* probeKindName(ProbeKind kind);
std::optional<ProbeKind> probeKindOf(std::string_view name);

// What the variable names: the probe, the pipe the worker writes to (a descriptor on Linux,
// an inherited handle's value on Windows) and the run that started it.
struct ProbeVariable {
    ProbeKind kind = ProbeKind::Inventory;
    std::uint64_t pipe = 0;
    std::uint64_t parent = 0;
};
// The variable's text, "<kind> <pipe> <run's process id>", and back: nothing unless the text
// is exactly a known kind and two decimal numbers, each after one blank.
std::string formatProbeVariable(const ProbeVariable& variable);
std::optional<ProbeVariable> parseProbeVariable(std::string_view text);

// The run asks its workers to stop when it is itself asked to stop (a signal on Linux):
// the signal number, or 0 while the run goes on. Set by the platform's handlers.
int runStopSignal();
