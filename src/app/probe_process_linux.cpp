// Probe processes on Linux: the scheduler's primitives and the worker's side. A worker is the
// running executable started again with posix_spawn, the record coming back through a pipe on
// descriptor 3, standard input, output and error on /dev/null; the run polls the pipes and the
// processes' end descriptors. A worker dies with the run (the parent-death signal) and ends
// itself a little after its time limit, so none outlives the run that started it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "app/probe_process.h"
#include "common/system.h"
#include "common/text.h"

extern char** environ;

namespace {

// The descriptor the worker finds its pipe on.
constexpr int WorkerPipe = 3;
// Where the system offers no descriptor that tells a process's end, the run looks this often.
constexpr int EndCheckMs = 10;

// What the run holds of a worker: its process, the read end of its pipe (non-blocking; -1 once
// the writer's end is closed) and a descriptor that becomes readable when the process ends
// (-1 where the system has none).
struct LinuxProbeProcess final : public ProbeProcess {
    pid_t pid = -1;
    int pipe = -1;
    int endEvent = -1;

    ~LinuxProbeProcess() override {
        if (pipe >= 0) close(pipe);
        if (endEvent >= 0) close(endEvent);
    }

    // The pipe never blocks, so a read is never interrupted: it returns what is there now.
    std::size_t read(char* buffer, std::size_t size) override {
        if (pipe < 0) return 0;
        const ssize_t n = ::read(pipe, buffer, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            close(pipe);
            pipe = -1;
        }
        return 0;
    }

    std::optional<ProbeEnd> ended() override {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0) return std::nullopt;
        if (done < 0) return ProbeEnd{ProbeEnd::How::Exited, 0};
        if (WIFSIGNALED(status)) return ProbeEnd{ProbeEnd::How::Signal, static_cast<std::uint32_t>(WTERMSIG(status))};
        return ProbeEnd{ProbeEnd::How::Exited, static_cast<std::uint32_t>(WEXITSTATUS(status))};
    }

    void kill() override {
        ::kill(pid, SIGKILL);
        for (int i = 0; i < 1000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

class LinuxProbeSystem final : public ProbeSystem {
public:
    std::unique_ptr<ProbeProcess> start(ProbeKind kind) override {
        int fds[2];
        std::string self = wideToUtf8(executablePath());
        if (self.empty() || pipe2(fds, O_CLOEXEC) != 0) return nullptr;
        auto w = std::make_unique<LinuxProbeProcess>();
        w->pipe = fds[0];
        fcntl(fds[0], F_SETPIPE_SZ, static_cast<int>(MaxProbeOutput));
        fcntl(fds[0], F_SETFL, O_NONBLOCK);

        // The environment of the worker: this process's (which never holds a worker variable) and
        // the one that names the pipe.
        std::string variable = std::string(ProbeEnvironmentName) + "=" +
                               formatProbeVariable({kind, WorkerPipe, static_cast<std::uint64_t>(getpid())});
        std::vector<char*> envp;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) envp.push_back(*e);
        envp.insert(envp.end(), {variable.data(), nullptr});
        // The running executable by its path (as /proc/self/exe names it), so that a tool the
        // program runs under, such as a profiler, sees the worker start as this program.
        char* argv[] = {self.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Not the caller's standard error: a worker, or a process its driver starts, must never
        // keep open what the caller waits on.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], WorkerPipe);
        // Nothing else of the run's reaches the worker: not the settings file, not another probe's pipe.
        posix_spawn_file_actions_addclosefrom_np(&actions, WorkerPipe + 1);

        // The worker starts with the signals the run handles or ignores back at their defaults.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ, SIGALRM}) sigaddset(&defaults, sig);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        // A process group of its own: a terminal's interrupt reaches the run, which ends its
        // workers and says so, rather than each worker dying of it on its own.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

        pid_t pid = 0;
        const int failed = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv, envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) return nullptr;
        w->pid = pid;
#ifdef SYS_pidfd_open
        w->endEvent = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
        return w;
    }

    void wait(const std::vector<ProbeProcess*>& running, ProbeClock::time_point until) override {
        std::vector<pollfd> fds;
        bool mustLook = false;
        for (const ProbeProcess* process : running) {
            const auto& w = static_cast<const LinuxProbeProcess&>(*process);
            if (w.pipe >= 0) fds.push_back({w.pipe, POLLIN, 0});
            if (w.endEvent >= 0) fds.push_back({w.endEvent, POLLIN, 0});
            else mustLook = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - ProbeClock::now()).count() + 1;
        // A stop signal interrupts the poll (its handler has no SA_RESTART).
        poll(fds.data(), fds.size(), static_cast<int>(std::clamp<std::int64_t>(left, 0, mustLook ? EndCheckMs : 1000)));
    }

    int stopSignal() override { return runStopSignal(); }
};

}  // namespace

std::unique_ptr<ProbeSystem> makeProbeSystem() { return std::make_unique<LinuxProbeSystem>(); }

void runProbeWorkerIfAsked() {
    const char* value = std::getenv(ProbeEnvironmentName);
    if (value == nullptr) return;
    // First of all it dies with the run; only then is the run's presence checked, so that no
    // instant remains in which the run is gone and this process goes on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::optional<ProbeVariable> variable = parseProbeVariable(value);
    unsetenv(ProbeEnvironmentName);
    if (!variable || variable->pipe > 0x7FFFFFFF || variable->parent != static_cast<std::uint64_t>(getppid())) {
        _exit(3);
    }
    const int fd = static_cast<int>(variable->pipe);

    // Only a pipe opened for writing, handed down by the process that started this one.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) _exit(3);
    // A process a driver starts never holds the pipe, and this one ends by itself should the
    // run not end it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The run's stop handlers, installed before this process knew its role, are not the
    // worker's: a signal ends a worker as the system ends any process.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) signal(sig, SIG_DFL);
    alarm(static_cast<unsigned>(WorkerSelfLimit.count()));

    signal(SIGPIPE, SIG_IGN);
    runProbeCollector(variable->kind, [fd](std::string_view bytes) { writeAll(fd, bytes); });
    // The record is whole: end now, before any driver's clean-up at exit can fail.
    close(fd);
    _exit(0);
}
