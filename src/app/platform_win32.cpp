// Run control on Windows: the process command line, local time, computer name and the
// remote-session metric.

#include <windows.h>
#include <shellapi.h>

#include <csignal>
#include <exception>

#include "app/platform.h"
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

void installLastResort() {
    // No error dialog and no debugger: the process ends by itself whatever happens.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::set_terminate(endAsProbeFailed);
    std::signal(SIGABRT, onAbort);
}
