// Run control on Windows: the process command line, local time, computer name and the
// remote-session metric.

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/platform.h"
#include "app/probe_process.h"
#include "common/result_flags.h"

void setProcessArguments(int, char**) {}

std::vector<std::wstring> commandLineArguments() {
    std::vector<std::wstring> result;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return result;
    for (int i = 0; i < count; ++i) result.emplace_back(argv[i]);
    LocalFree(argv);
    return result;
}

LocalTime readLocalTime() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute};
}

std::wstring readComputerName() {
    wchar_t name[16] = {};
    DWORD size = 16;
    if (!GetComputerNameW(name, &size) || name[0] == L'\0') return L"unknown";
    return name;
}

bool isRemoteSession() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }

namespace {

[[noreturn]] void endAsProbeFailed() { TerminateProcess(GetCurrentProcess(), ProbeFailed); for (;;) {} }

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) { endAsProbeFailed(); }

void onAbort(int) { endAsProbeFailed(); }

}  // namespace

namespace {

// The rendered end of a stage that collects in this process.
struct ArmedEnd {
    std::string tail;
    DWORD code = 0;
    bool writeReport = false;
    std::wstring reportTemporary;
    std::wstring reportDated;
    std::string document;
    std::wstring documentPath;
    std::wstring documentTemporary;
};
ArmedEnd armedEnd;
HANDLE watchdogTimer = nullptr;

// Runs on a thread of the system's timer queue. Plain system calls only, and the end is
// TerminateProcess: ExitProcess could wait on the loader lock a hung driver holds.
VOID CALLBACK endFromWatchdog(PVOID, BOOLEAN) {
    const ArmedEnd& end = armedEnd;
    if (end.writeReport) {
        HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
        std::string text;
        for (char c : end.tail) {
            if (c == '\n') text += '\r';
            text += c;
        }
        DWORD written = 0;
        if (out != INVALID_HANDLE_VALUE) {
            WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
    }
    if (!end.reportDated.empty() &&
        !MoveFileExW(end.reportTemporary.c_str(), end.reportDated.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(end.reportTemporary.c_str());
    }
    if (!end.documentPath.empty()) {
        // Written whole under a name of its own, then moved to its name beside the report.
        HANDLE file = CreateFileW(end.documentTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            const BOOL ok = WriteFile(file, end.document.data(), static_cast<DWORD>(end.document.size()), &written,
                                      nullptr);
            CloseHandle(file);
            if (!ok || written != end.document.size() ||
                !MoveFileExW(end.documentTemporary.c_str(), end.documentPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                DeleteFileW(end.documentTemporary.c_str());
            }
        }
    }
    TerminateProcess(GetCurrentProcess(), end.code);
}

}  // namespace

void armInProcessWatchdog(HungEnd end, std::chrono::seconds limit) {
    disarmInProcessWatchdog();
    ArmedEnd armed;
    armed.tail = std::move(end.reportTail);
    armed.code = end.flags;
    armed.writeReport = reportIsOpen();
    if (const std::optional<ReportFileNames> names = openReportFileNames()) {
        armed.reportTemporary = names->temporary;
        armed.reportDated = names->dated;
    }
    if (!end.documentPath.empty() && !end.document.empty()) {
        armed.document = std::move(end.document);
        armed.documentPath = end.documentPath;
        armed.documentTemporary = reportTemporaryName(end.documentPath);
    }
    armedEnd = std::move(armed);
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
    SetUnhandledExceptionFilter(onUnhandledException);
    std::set_terminate(endAsProbeFailed);
    std::signal(SIGABRT, onAbort);
}
