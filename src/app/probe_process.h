#pragma once
// Probe processes: the inventory, OpenGL and Vulkan collectors each run in a copy of this
// executable started in a worker role, all started together, so that a driver or a system
// service that crashes or hangs costs its stage only, never the run; the run's process itself
// loads no graphics library. A worker streams its record to the run as it grows (one framed
// message per step, each the whole record so far) and never writes the report or the
// settings; the run keeps each worker's last whole message.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The most a worker may write; a worker that writes more is ended. Its pipe holds as much, so
// that a worker rarely waits for the run to read.
inline constexpr std::size_t MaxProbeOutput = std::size_t{1} << 20;

// How a stage's collector ended. Normal: it ended with a whole record (a worker that exited
// with 0 after its whole record, or a collector in the run's own process). Any other end is
// abnormal, and the stage's record then holds what came before: the system ended the worker
// with an exit code (non-zero, or 0 without a whole record), a signal or an exception; the run
// ended it for no answer in time, for too much output or because the run was asked to stop;
// or the stage did not run because an earlier one gave no answer.
struct ProbeEnd {
    enum class How { Normal, Exited, Signal, Exception, NoAnswer, TooMuchOutput, Stopped, NotRun };
    How how = How::Normal;
    // Exited: the exit code; Signal: the signal number; Exception: the exception code.
    std::uint32_t code = 0;

    bool abnormal() const { return how != How::Normal; }
    // The cause as the report and the record state it ("signal 11"); empty for a normal end.
    std::wstring cause() const;
    bool operator==(const ProbeEnd&) const = default;
};

using ProbeClock = std::chrono::steady_clock;

// A worker as the system runs it: what the run holds of its process and of its pipe, let go
// with the object; tests pass a fake.
class ProbeProcess {
public:
    virtual ~ProbeProcess() = default;
    // Copies up to 'size' bytes of what the worker has written into 'buffer', without waiting;
    // 0 when nothing is there now. Once the worker has ended, everything it wrote is there,
    // whoever else may still hold its pipe.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // How the worker ended (Exited, Signal or Exception), once it has; nothing while it runs.
    virtual std::optional<ProbeEnd> ended() = 0;
    // Ends the worker and gives it a moment to go (one stuck in the kernel is left: it dies
    // with the run).
    virtual void kill() = 0;
};

// What the scheduler asks of the system for its workers, one worker per kind at most; tests
// pass a fake.
class ProbeSystem {
public:
    virtual ~ProbeSystem() = default;
    // Starts the worker for 'kind'; nothing when no process can be started.
    virtual std::unique_ptr<ProbeProcess> start(ProbeKind kind) = 0;
    // Returns when one of the 'running' workers has written or ended, when 'until' has come,
    // or earlier (a look every few milliseconds where the system can't wait on both).
    virtual void wait(const std::vector<ProbeProcess*>& running, ProbeClock::time_point until) = 0;
    virtual ProbeClock::time_point now() { return ProbeClock::now(); }
    // The signal that asked the run to stop, or 0 while the run goes on.
    virtual int stopSignal() { return 0; }
};

std::unique_ptr<ProbeSystem> makeProbeSystem();

// The probe processes of one run, started together. Every wait reads all pipes of the
// workers still running, so a worker never waits for the run to read and the time of one is
// never spent waiting on another.
class ProbeScheduler {
public:
    explicit ProbeScheduler(std::unique_ptr<ProbeSystem> system) : system_(std::move(system)) {}
    ~ProbeScheduler() { endAll(); }

    // Starts the worker for 'kind' where a process can be started (the run otherwise collects
    // in its own process).
    void start(ProbeKind kind);
    // Reads every running worker's output until the worker of 'kind' has ended, has written
    // too much, or its time is up (it is then ended); a worker that has ended is never taken
    // for one that did not answer, and what it wrote is read to the last byte. Ends every
    // worker at once when the run is asked to stop. Returns how the worker ended, normally
    // only when there was none to end (it could not be started); 'output' receives all it wrote.
    ProbeEnd finish(ProbeKind kind, std::string& output);
    void endAll();

private:
    struct Worker {
        std::unique_ptr<ProbeProcess> process;  // while it runs
        std::string output;
        ProbeEnd end;
        ProbeClock::time_point deadline;
    };

    bool take(Worker& w);
    void end(Worker& w, ProbeEnd why);

    std::unique_ptr<ProbeSystem> system_;
    std::array<Worker, ProbeKindCount> workers_;
};

// The collector's side (run_stages.cpp), in a worker or, when none could be started, in the
// run's own process: writes its stream to 'write', first the empty message that starts its
// time, then every state of its record, encoded, each framed.
void runProbeCollector(ProbeKind kind, const std::function<void(std::string_view bytes)>& write);

// When this process was started as a probe worker (the variable is present, well-formed or
// not), runs the worker or ends at once, and ends the process either way; otherwise returns
// at once.
void runProbeWorkerIfAsked();

// Framing of the messages on the pipe: a 32-bit little-endian length, then the message.
std::string frameMessage(std::string_view message);
// The last whole message in a stream of frames; a frame cut short at the end and the empty
// message a worker starts with are ignored.
std::optional<std::string> lastWholeMessage(std::string_view stream);

inline constexpr char ProbeEnvironmentName[] = "TERVASK_PROBE";

// What the variable names: the probe, the pipe the worker writes to (a descriptor on Linux,
// an inherited handle's value on Windows) and the run that started it.
struct ProbeVariable {
    ProbeKind kind = ProbeKind::Inventory;
    std::uint64_t pipe = 0;
    std::uint64_t parent = 0;
    bool operator==(const ProbeVariable&) const = default;
};
// The variable's text, "<kind> <pipe> <run's process id>", and back: nothing unless the text
// is exactly a known kind and two decimal numbers, each after one blank.
std::string formatProbeVariable(const ProbeVariable& variable);
std::optional<ProbeVariable> parseProbeVariable(std::string_view text);
