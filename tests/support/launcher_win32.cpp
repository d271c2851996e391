// Starts a program as an installer would (CreateProcessW, wait, GetExitCodeProcess) and
// prints the program's full 32-bit exit code as "exit code: 0x..." on its own line; on standard
// error it first names the process it started ("launcher: started process <id>").
// Usage: launcher.exe program.exe [arguments...]  (the arguments are passed on as given)

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher program [arguments...]\n");
        return 2;
    }
    // The child's command line: everything of ours after the launcher's own name.
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += L' ';
        std::wstring arg = argv[i];
        bool quote = arg.empty() || arg.find_first_of(L" \t\"") != std::wstring::npos;
        if (!quote) {
            commandLine += arg;
            continue;
        }
        commandLine += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"') commandLine.append(backslashes * 2 + 1, L'\\');
            else commandLine.append(backslashes, L'\\');
            backslashes = 0;
            commandLine += c;
        }
        commandLine.append(backslashes * 2, L'\\');
        commandLine += L'"';
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "launcher: CreateProcessW failed: %lu\n", GetLastError());
        return 3;
    }
    // The program's Windows process id, for a test that ends it as an installer's clean-up
    // would (taskkill /f /pid).
    std::fprintf(stderr, "launcher: started process %lu\n", static_cast<unsigned long>(process.dwProcessId));
    std::fflush(stderr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit code: 0x%lx\n", static_cast<unsigned long>(code));
    std::fflush(stdout);
    return 0;
}
