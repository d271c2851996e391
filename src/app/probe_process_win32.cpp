// Probe processes on Windows: the scheduler's primitives and the worker's side. A worker is
// this executable started again with CreateProcessW, the record coming back through an
// anonymous pipe whose write end is the only handle the worker inherits besides NUL for its
// standard handles. The workers, and whatever their drivers start, belong to a job object that
// ends them when the run's handle to it closes, whatever ends the run; each also watches the
// run from its first steps and ends itself should the run be gone or its time long past.

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "app/probe_process.h"
#include "common/system.h"
#include "common/text.h"

namespace {

// How often the pipes are looked at while no worker ends.
constexpr DWORD LookMs = 5;

struct WindowsProbeProcess final : public ProbeProcess {
    HANDLE process = nullptr;
    HANDLE pipe = nullptr;

    ~WindowsProbeProcess() override {
        if (pipe != nullptr) CloseHandle(pipe);
        if (process != nullptr) CloseHandle(process);
    }

    // What is in the pipe now. A pipe whose writer is gone may no longer answer
    // PeekNamedPipe: it is then read to its end, which never waits.
    std::size_t read(char* buffer, std::size_t size) override {
        DWORD want = static_cast<DWORD>(size);
        DWORD available = 0;
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            if (available == 0) return 0;
            if (available < want) want = available;
        } else if (GetLastError() != ERROR_BROKEN_PIPE) {
            return 0;
        }
        DWORD got = 0;
        return ReadFile(pipe, buffer, want, &got, nullptr) ? got : 0;
    }

    std::optional<ProbeEnd> ended() override {
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // An unhandled exception ends a process with the exception's code (an error, or a
        // warning status such as a call to a function a library lacks).
        return ProbeEnd{code >= 0x80000000u ? ProbeEnd::How::Exception : ProbeEnd::How::Exited, code};
    }

    void kill() override {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 2000);
    }
};

class WindowsProbeSystem final : public ProbeSystem {
public:
    WindowsProbeSystem() {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_ != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            // The run joins the job itself, so that every worker belongs to it from its
            // creation on: a run ended while the system still creates a worker (which, under
            // Wine, holds the new process inside its start-up until the creator is done)
            // leaves no process that never runs code of its own. The job's handle stays open
            // until the run's process ends, which ends the job's processes with it.
            AssignProcessToJobObject(job_, GetCurrentProcess());
        }
    }

    std::unique_ptr<ProbeProcess> start(ProbeKind kind) override {
        const std::wstring exe = executablePath();
        if (exe.empty()) return nullptr;

        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, static_cast<DWORD>(MaxProbeOutput))) return nullptr;
        auto w = std::make_unique<WindowsProbeProcess>();
        w->pipe = readEnd;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);

        std::wstring commandLine = L"\"" + exe + L"\"";

        // Only the pipe and NUL are inherited, so that another probe's pipe never stays open in
        // this worker.
        HANDLE inherited[2] = {writeEnd, nul};
        const DWORD inheritedCount = nul != INVALID_HANDLE_VALUE ? 2 : 1;
        SIZE_T attributeSize = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
        std::vector<char> attributeBuffer(attributeSize);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
        bool haveAttributes = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
                              UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                        inheritedCount * sizeof(HANDLE), nullptr, nullptr);

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        if (nul != INVALID_HANDLE_VALUE) {
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = nul;
            startup.StartupInfo.hStdOutput = nul;
            startup.StartupInfo.hStdError = nul;
        }
        startup.lpAttributeList = haveAttributes ? attributes : nullptr;
        PROCESS_INFORMATION info{};
        // Not suspended: a process created suspended runs no code of its own until it is resumed,
        // so a run ended between the creation and the resumption would leave it waiting for
        // ever. The worker instead watches the run before it does anything else and ends when
        // the run is gone, in the job or not.
        const DWORD flags = CREATE_NO_WINDOW | (haveAttributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
        // The worker inherits this process's environment with the variable that names its pipe,
        // set for the moment of the start only (the run itself never holds one).
        const ProbeVariable variable{kind, reinterpret_cast<std::uintptr_t>(writeEnd), GetCurrentProcessId()};
        SetEnvironmentVariableA(ProbeEnvironmentName, formatProbeVariable(variable).c_str());
        const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                            nullptr, &startup.StartupInfo, &info);
        SetEnvironmentVariableA(ProbeEnvironmentName, nullptr);
        if (haveAttributes) DeleteProcThreadAttributeList(attributes);
        CloseHandle(writeEnd);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (!started) return nullptr;
        // A worker of a run that could not join the job is put in it here; where the job can't take
        // it (an older system that allows no nested job), the worker still ends itself when the run is gone.
        if (job_ != nullptr) AssignProcessToJobObject(job_, info.hProcess);
        CloseHandle(info.hThread);
        w->process = info.hProcess;
        return w;
    }

    // Wakes when any worker ends; the pipes are looked at meanwhile (an anonymous pipe can't
    // be waited on).
    void wait(const std::vector<ProbeProcess*>& running, ProbeClock::time_point) override {
        std::vector<HANDLE> handles;
        for (const ProbeProcess* w : running) handles.push_back(static_cast<const WindowsProbeProcess*>(w)->process);
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, LookMs);
    }

private:
    HANDLE job_ = nullptr;
};

DWORD parentProcessId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    BOOL found = Process32FirstW(snapshot, &entry);
    while (found && entry.th32ProcessID != self) found = Process32NextW(snapshot, &entry);
    CloseHandle(snapshot);
    return found ? entry.th32ParentProcessID : 0;
}

// When the process began, to tell the run that started this one from a later process that
// took over its id.
ULONGLONG creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A worker that can't prove it is one ends here, without a word and before it touches a file.
[[noreturn]] void endWorker(UINT code) {
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

// A crash of the worker must end the worker, with the exception's code, not wait on an
// error dialog or a debugger.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends this worker when the run is gone or the worker's own limit has passed, whichever
// comes first.
DWORD WINAPI watchRun(void* run) {
    WaitForSingleObject(static_cast<HANDLE>(run), static_cast<DWORD>(WorkerSelfLimit.count() * 1000));
    TerminateProcess(GetCurrentProcess(), 1);
    return 0;
}

}  // namespace

std::unique_ptr<ProbeSystem> makeProbeSystem() { return std::make_unique<WindowsProbeSystem>(); }

void runProbeWorkerIfAsked() {
    wchar_t value[96] = {};
    const std::wstring name = widenBytes(ProbeEnvironmentName);
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value, 96);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return;
    if (n == 0 || n >= 96) endWorker(3);
    SetEnvironmentVariableW(name.c_str(), nullptr);

    // A character beyond ASCII never passes the parse, whatever its encoding.
    const std::optional<ProbeVariable> variable = parseProbeVariable(wideToUtf8(std::wstring(value, n)));
    if (!variable || variable->parent > 0xFFFFFFFFu) endWorker(3);
    const DWORD parent = static_cast<DWORD>(variable->parent);
    // The run that started this process, still running, and older than this process (not a
    // later one that took over its id); watched from now on, so that this worker ends within
    // moments of the run's end and at the latest at its own limit, whatever it waits for.
    HANDLE run = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (run == nullptr) endWorker(3);
    HANDLE watcher = CreateThread(nullptr, 64 * 1024, watchRun, run, 0, nullptr);
    if (watcher == nullptr) endWorker(3);
    CloseHandle(watcher);
    const ULONGLONG runCreated = creationTime(run);
    if (parent != parentProcessId() || WaitForSingleObject(run, 0) != WAIT_TIMEOUT || runCreated == 0 ||
        runCreated > creationTime(GetCurrentProcess())) {
        endWorker(3);
    }
    // Only a pipe handed down by the process that started this one.
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(variable->pipe));
    if (GetFileType(pipe) != FILE_TYPE_PIPE) endWorker(3);
    // A process a driver starts never inherits the pipe.
    SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);

    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
    runProbeCollector(variable->kind, [pipe](std::string_view bytes) { writeAll(pipe, bytes); });
    // The record is whole: end now, before any driver's clean-up at exit can fail.
    CloseHandle(pipe);
    TerminateProcess(GetCurrentProcess(), 0);
}
