// Probe processes on Windows: this executable started again with CreateProcessW, the
// record coming back through an anonymous pipe whose write end is the only handle the
// worker inherits besides NUL for its standard handles.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "app/probe_process.h"
#include "common/system.h"

namespace {

// Large enough that a worker never waits for the run to read while the inventory is taken.
constexpr DWORD PipeCapacity = 1 << 20;

using Clock = std::chrono::steady_clock;

class WindowsProbeProcess final : public ProbeProcess {
public:
    WindowsProbeProcess(HANDLE process, HANDLE pipe)
        : process_(process), pipe_(pipe), deadline_(Clock::now() + ProbeTimeLimit) {}
    ~WindowsProbeProcess() override {
        CloseHandle(pipe_);
        CloseHandle(process_);
    }

    ProbeResult finish() override {
        ProbeResult result;
        std::string stream;
        bool ended = false;
        bool timedOut = false;
        for (;;) {
            drain(stream);
            if (WaitForSingleObject(process_, 5) == WAIT_OBJECT_0) {
                ended = true;
                break;
            }
            if (Clock::now() >= deadline_) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, 2000);
                timedOut = true;
                break;
            }
        }
        if (ended) readToEnd(stream);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        if (timedOut) {
            result.exit.how = ProbeExit::How::TimedOut;
        } else if (code >= 0xC0000000u) {
            // An unhandled exception ends a process with the exception's code.
            result.exit.how = ProbeExit::How::Exception;
            result.exit.code = code;
        } else {
            result.exit.code = code;
        }
        result.lastMessage = lastWholeMessage(stream);
        return result;
    }

private:
    // The worker has ended, so its end of the pipe is closed: whatever it wrote last is read
    // to the end. (A pipe whose writer is gone may no longer answer PeekNamedPipe.)
    void readToEnd(std::string& stream) {
        char buffer[16384];
        DWORD got = 0;
        while (ReadFile(pipe_, buffer, sizeof buffer, &got, nullptr) && got > 0) stream.append(buffer, got);
    }

    void drain(std::string& stream) {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(pipe_, chunk.data(), available, &got, nullptr) || got == 0) return;
            stream.append(chunk.data(), got);
        }
    }

    HANDLE process_;
    HANDLE pipe_;
    Clock::time_point deadline_;
};

// This process's environment block without any earlier worker variable, with the one that
// names the pipe, as CreateProcessW takes it.
std::wstring workerEnvironment(const std::wstring& variable) {
    std::wstring block;
    const std::wstring prefix = std::wstring(ProbeEnvironmentName, ProbeEnvironmentName + sizeof ProbeEnvironmentName - 1) + L"=";
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
            if (_wcsnicmp(e, prefix.c_str(), prefix.size()) != 0) {
                block += e;
                block += L'\0';
            }
        }
        FreeEnvironmentStringsW(env);
    }
    block += variable;
    block += L'\0';
    block += L'\0';
    return block;
}

DWORD parentProcessId() {
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

// A crash of the worker must end the worker, with the exception's code, not wait on an
// error dialog or a debugger.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::unique_ptr<ProbeProcess> startProbeProcess(ProbeKind kind) {
    const std::wstring exe = executablePath();
    if (exe.empty()) return nullptr;

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, PipeCapacity)) return nullptr;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);

    wchar_t variable[96];
    std::swprintf(variable, 96, L"%hs=%hs %llu %lu", ProbeEnvironmentName, probeKindName(kind),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(writeEnd)),
                  static_cast<unsigned long>(GetCurrentProcessId()));
    std::wstring environment = workerEnvironment(variable);
    std::wstring commandLine = L"\"" + exe + L"\"";

    // Only the pipe and NUL are inherited, so that the other probe's pipe never stays open
    // in this worker.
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
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | (haveAttributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                        environment.data(), nullptr, &startup.StartupInfo, &info);
    if (haveAttributes) DeleteProcThreadAttributeList(attributes);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        return nullptr;
    }
    CloseHandle(info.hThread);
    return std::make_unique<WindowsProbeProcess>(info.hProcess, readEnd);
}

void runProbeWorkerIfAsked(const ProbeWorkers& workers) {
    wchar_t value[96] = {};
    const std::wstring name(ProbeEnvironmentName, ProbeEnvironmentName + sizeof ProbeEnvironmentName - 1);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value, 96);
    if (n == 0 || n >= 96) return;
    SetEnvironmentVariableW(name.c_str(), nullptr);

    char kindName[16] = {};
    unsigned long long handleValue = 0;
    unsigned long parent = 0;
    if (std::swscanf(value, L"%15hs %llu %lu", kindName, &handleValue, &parent) != 3) return;
    const std::optional<ProbeKind> kind = probeKindOf(kindName);
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handleValue));
    // Only a pipe handed down by the process that started this one.
    if (!kind || parent != parentProcessId() || GetFileType(pipe) != FILE_TYPE_PIPE) return;
    const auto worker = workers.find(*kind);
    if (worker == workers.end()) ExitProcess(2);

    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
    worker->second([pipe](const std::string& message) {
        const std::string frame = frameMessage(message);
        const char* p = frame.data();
        DWORD left = static_cast<DWORD>(frame.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteFile(pipe, p, left, &written, nullptr) || written == 0) return;
            p += written;
            left -= written;
        }
    });
    // The record is whole: end now, before any driver's clean-up at exit can fail.
    CloseHandle(pipe);
    TerminateProcess(GetCurrentProcess(), 0);
}
