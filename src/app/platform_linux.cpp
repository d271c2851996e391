// Run control on Linux: argv, local time, host name and remote-session detection.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "app/platform.h"
#include "common/result_flags.h"
#include "common/text.h"

namespace {
std::vector<std::wstring> processArguments;

bool nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

void setProcessArguments(int argc, char** argv) {
    processArguments.clear();
    for (int i = 0; i < argc; ++i) processArguments.push_back(utf8ToWide(argv[i]));
}

std::vector<std::wstring> commandLineArguments() { return processArguments; }

LocalTime readLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::wstring readComputerName() {
    // The short host name, cut to the 15 characters of a NetBIOS name. It becomes part of
    // the report's file name, so path separators are replaced.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return L"unknown";
    std::string name(host);
    name = name.substr(0, name.find('.'));
    if (name.empty()) return L"unknown";
    if (name.size() > 15) name.resize(15);
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return utf8ToWide(name);
}

bool isRemoteSession() {
    // A session reached over the network: an SSH login (OpenSSH sets SSH_CONNECTION,
    // SSH_CLIENT and SSH_TTY for every session), an xrdp desktop (XRDP_SESSION), or a
    // login session that systemd-logind records as remote.
    if (nonEmptyEnv("SSH_CONNECTION") || nonEmptyEnv("SSH_CLIENT") || nonEmptyEnv("SSH_TTY") ||
        nonEmptyEnv("XRDP_SESSION")) {
        return true;
    }
    const char* session = std::getenv("XDG_SESSION_ID");
    if (session == nullptr || session[0] == '\0' || std::strchr(session, '/') != nullptr) return false;
    const std::string state = readWholeFile(std::string("/run/systemd/sessions/") + session).value_or("");
    return state.find("\nREMOTE=1\n") != std::string::npos || state.rfind("REMOTE=1\n", 0) == 0;
}

namespace {

[[noreturn]] void endAsProbeFailed() { _exit(static_cast<int>(ProbeFailed)); }

void onFatalSignal(int) { endAsProbeFailed(); }

}  // namespace

void installLastResort() {
    std::set_terminate(endAsProbeFailed);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) sigaction(sig, &action, nullptr);
}
