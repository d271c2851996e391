// Run control on Windows: computer name, the remote-session metric, the last resort and the
// watchdog.

#include <windows.h>

#include <io.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/platform.h"
#include "common/result_flags.h"
#include "common/system.h"

std::wstring readComputerName() {
    wchar_t name[16] = {};
    DWORD size = 16;
    if (!GetComputerNameW(name, &size) || name[0] == L'\0') return L"unknown";
    return name;
}

bool isRemoteSession() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }

int runStopSignal() { return 0; }

namespace {

[[noreturn]] void endAsProbeFailed() { TerminateProcess(GetCurrentProcess(), ProbeFailed); for (;;) {} }

// The armed watchdog's end, its report tail with CR LF line ends.
HungEnd armedEnd;
HANDLE watchdogTimer = nullptr;

// Runs on a thread of the system's timer queue while a hung driver may hold the heap or the
// loader lock: plain system calls only, nothing allocated, and the end is TerminateProcess
// (ExitProcess could wait on the loader lock).
VOID CALLBACK endFromWatchdog(PVOID, BOOLEAN) {
    const HungEnd& end = armedEnd;
    if (end.writeReport) {
        HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
        if (out != INVALID_HANDLE_VALUE) writeAll(out, end.reportTail);
    }
    if (end.reportFile) commitPublication(*end.reportFile, std::nullopt);
    if (end.documentFile) commitPublication(*end.documentFile, end.document);
    TerminateProcess(GetCurrentProcess(), end.flags);
}

}  // namespace

void armInProcessWatchdog(HungEnd end, std::chrono::seconds limit) {
    disarmInProcessWatchdog();
    std::string tail;
    for (char c : end.reportTail) {
        if (c == '\n') tail += '\r';
        tail += c;
    }
    end.reportTail = std::move(tail);
    armedEnd = std::move(end);
    CreateTimerQueueTimer(&watchdogTimer, nullptr, endFromWatchdog, nullptr,
                          static_cast<DWORD>(limit.count() * 1000), 0, WT_EXECUTEONLYONCE);
}

void disarmInProcessWatchdog() {
    if (watchdogTimer != nullptr) DeleteTimerQueueTimer(nullptr, watchdogTimer, INVALID_HANDLE_VALUE);
    watchdogTimer = nullptr;
}

void installLastResort() {
    // No error dialog and no debugger: the process ends by itself whatever happens.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { endAsProbeFailed(); });
    std::set_terminate(endAsProbeFailed);
    std::signal(SIGABRT, [](int) { endAsProbeFailed(); });
}
