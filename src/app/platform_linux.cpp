// Run control on Linux: host name, remote-session detection, stop requests and the watchdog.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/platform.h"
#include "common/result_flags.h"
#include "common/system.h"
#include "common/text.h"

namespace {

[[noreturn]] void endAsProbeFailed() { _exit(static_cast<int>(ProbeFailed)); }

volatile sig_atomic_t stopSignalNumber = 0;

// The armed watchdog's end: filled while no watchdog is armed; read by the handler only while
// one is.
HungEnd armedEnd;
volatile sig_atomic_t watchdogArmed = 0;

// The watchdog's alarm, or a request to stop. With a watchdog armed, its end, async-signal-safe:
// writeAll, the publication's commit and _exit.
void onRunSignal(int sig) {
    const bool stopped = sig != SIGALRM;
    if (stopped) stopSignalNumber = sig;
    if (!watchdogArmed) return;
    watchdogArmed = 0;
    const HungEnd& end = armedEnd;
    if (end.writeReport) writeAll(STDOUT_FILENO, stopped ? end.stoppedTail : end.reportTail);
    if (end.reportFile) commitPublication(*end.reportFile, std::nullopt);
    if (end.documentFile) commitPublication(*end.documentFile, stopped ? end.stoppedDocument : end.document);
    if (end.settings) commitPublication(end.settings->target, end.settings->bytes);
    _exit(static_cast<int>(stopped ? ProbeFailed : end.flags));
}

}  // namespace

std::wstring readComputerName() {
    // The short host name, cut to the 15 characters of a NetBIOS name. It becomes part of
    // the report's file name, so path separators are replaced.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return L"unknown";
    std::string name(host, std::min<std::size_t>(std::strcspn(host, "."), 15));
    if (name.empty()) return L"unknown";
    std::ranges::replace_if(name, [](char c) { return c == '/' || c == '\\'; }, '_');
    return utf8ToWide(name);
}

bool isRemoteSession() {
    // A session reached over the network: an SSH login (OpenSSH sets SSH_CONNECTION,
    // SSH_CLIENT and SSH_TTY for every session), an xrdp desktop (XRDP_SESSION), or a
    // login session that systemd-logind records as remote.
    for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    const char* session = std::getenv("XDG_SESSION_ID");
    if (session == nullptr || session[0] == '\0' || std::strchr(session, '/') != nullptr) return false;
    const std::string state = readWholeFile(std::string("/run/systemd/sessions/") + session).value_or("");
    return state.find("\nREMOTE=1\n") != std::string::npos || state.rfind("REMOTE=1\n", 0) == 0;
}

int runStopSignal() { return stopSignalNumber; }

void armInProcessWatchdog(HungEnd end, std::chrono::seconds limit) {
    watchdogArmed = 0;
    armedEnd = std::move(end);
    watchdogArmed = 1;
    alarm(static_cast<unsigned>(limit.count()));
}

void disarmInProcessWatchdog() {
    alarm(0);
    watchdogArmed = 0;
}

void installStopHandlers(int, char**, char**) {
    // No SA_RESTART: a wait of the run is interrupted and looks at the request at once.
    struct sigaction action {};
    action.sa_handler = onRunSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) sigaction(sig, &action, nullptr);
}

void installLastResort() {
    std::set_terminate(endAsProbeFailed);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(sig, [](int) { endAsProbeFailed(); });
    // A failed write is a failed write, never an end by a signal whose status reads as bits.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
