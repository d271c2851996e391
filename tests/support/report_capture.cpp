/*
 * Redirects the process's standard output into a file for the object's lifetime and puts the saved
 * output back at the end, by swapping the standard handle on Windows and descriptor 1 elsewhere.
 */
#include "report_capture.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

OutputCapture::OutputCapture() {
    std::fflush(stdout);
    saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE file = CreateFileW(dir_.wpath(L"output").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file_ = reinterpret_cast<std::intptr_t>(file);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
}

OutputCapture::~OutputCapture() {
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
    CloseHandle(reinterpret_cast<HANDLE>(file_));
}
#else
#include <fcntl.h>
#include <unistd.h>

OutputCapture::OutputCapture() {
    // Text buffered earlier must reach the old output, or it would land in the capture.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_ = open(dir_.file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(static_cast<int>(file_), STDOUT_FILENO);
}

OutputCapture::~OutputCapture() {
    // Must precede the restore, so that text still buffered goes to the file.
    std::fflush(stdout);
    dup2(static_cast<int>(saved_), STDOUT_FILENO);
    close(static_cast<int>(saved_));
    close(static_cast<int>(file_));
}
#endif
