// Probe processes on Linux: the running executable started again with posix_spawn, the record
// coming back through a pipe on descriptor 3, standard input and output on /dev/null.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/probe_process.h"
#include "common/system.h"
#include "common/text.h"

extern char** environ;

namespace {

// The descriptor the worker finds its pipe on.
constexpr int WorkerPipe = 3;
// Large enough that a worker never waits for the run to read while the inventory is taken.
constexpr int PipeCapacity = 1 << 20;

using Clock = std::chrono::steady_clock;

class LinuxProbeProcess final : public ProbeProcess {
public:
    LinuxProbeProcess(pid_t pid, int pipe) : pid_(pid), pipe_(pipe), deadline_(Clock::now() + ProbeTimeLimit) {}
    ~LinuxProbeProcess() override {
        if (pipe_ >= 0) close(pipe_);
    }

    ProbeResult finish() override {
        ProbeResult result;
        std::string stream;
        bool timedOut = !readUntilEnd(stream);
        int status = 0;
        if (!timedOut) timedOut = !waitUntilDeadline(status);
        if (timedOut) {
            kill(pid_, SIGKILL);
            reapAfterKill();
            result.exit.how = ProbeExit::How::TimedOut;
        } else if (WIFSIGNALED(status)) {
            result.exit.how = ProbeExit::How::Signal;
            result.exit.code = static_cast<std::uint32_t>(WTERMSIG(status));
        } else {
            result.exit.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
        }
        result.lastMessage = lastWholeMessage(stream);
        return result;
    }

private:
    int millisecondsLeft() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    // Reads until the worker closes its end; false when the time ran out first.
    bool readUntilEnd(std::string& stream) {
        char buffer[16384];
        for (;;) {
            const int left = millisecondsLeft();
            if (left == 0) return false;
            pollfd p{pipe_, POLLIN, 0};
            const int ready = poll(&p, 1, left);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return ready == 0 ? false : true;
            const ssize_t n = read(pipe_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return true;
            stream.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The worker has closed its pipe; waits for its end within the time left.
    bool waitUntilDeadline(int& status) {
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) return true;
            if (done < 0 && errno != EINTR) {
                status = 0;
                return true;
            }
            if (millisecondsLeft() == 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A killed process ends at once, unless it is stuck in the kernel: then it is left.
    void reapAfterKill() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    pid_t pid_;
    int pipe_;
    Clock::time_point deadline_;
};

// The environment of the worker: this process's, without any earlier worker variable, and
// the one that names the pipe.
std::vector<std::string> workerEnvironment(ProbeKind kind) {
    std::vector<std::string> env;
    const std::string prefix = std::string(ProbeEnvironmentName) + "=";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + probeKindName(kind) + " " + std::to_string(WorkerPipe) + " " + std::to_string(getpid()));
    return env;
}

}  // namespace

std::unique_ptr<ProbeProcess> startProbeProcess(ProbeKind kind) {
    int fds[2];
    const std::string self = wideToUtf8(executablePath());
    if (self.empty() || pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    fcntl(fds[0], F_SETPIPE_SZ, PipeCapacity);

    std::vector<std::string> env = workerEnvironment(kind);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The running executable by its path (as /proc/self/exe names it), so that a tool the
    // program runs under, such as a profiler, sees the worker start as this program.
    std::string program = self;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], WorkerPipe);
    // Nothing else of the run's reaches the worker: not the settings file, not the other probe's pipe.
    posix_spawn_file_actions_addclosefrom_np(&actions, WorkerPipe + 1);

    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        return nullptr;
    }
    return std::make_unique<LinuxProbeProcess>(pid, fds[0]);
}

void runProbeWorkerIfAsked(const ProbeWorkers& workers) {
    const char* value = std::getenv(ProbeEnvironmentName);
    if (value == nullptr) return;
    char kindName[16] = {};
    int fd = -1;
    long parent = -1;
    const bool parsed = std::sscanf(value, "%15s %d %ld", kindName, &fd, &parent) == 3;
    unsetenv(ProbeEnvironmentName);
    if (!parsed) return;

    // Only a pipe opened for writing, handed down by the process that started this one.
    const std::optional<ProbeKind> kind = probeKindOf(kindName);
    struct stat st {};
    if (!kind || parent != static_cast<long>(getppid()) || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) ||
        (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) {
        return;
    }
    const auto worker = workers.find(*kind);
    if (worker == workers.end()) _exit(2);

    signal(SIGPIPE, SIG_IGN);
    worker->second([fd](const std::string& message) { writeAll(fd, frameMessage(message)); });
    // The record is whole: end now, before any driver's clean-up at exit can fail.
    close(fd);
    _exit(0);
}
