#pragma once
// What run control asks of the operating system. One implementation per OS:
// platform_win32.cpp and platform_linux.cpp.

#include <cstdio>
#include <string>
#include <vector>

#include "app/report.h"

// The process arguments, program included, split by the system's standard rule.
std::vector<std::wstring> commandLineArguments();
// Linux: main hands its argv over before anything asks for the arguments.
void setProcessArguments(int argc, char** argv);

LocalTime readLocalTime();
std::wstring readComputerName();
// True when the run takes place in a remote session.
bool isRemoteSession();
// Full path of the running executable; empty when it can't be read.
std::wstring executablePath();

// Reopens the standard-output stream onto the file (DatedFile) or onto the null device.
// Returns the stream, or null when the reopening failed.
std::FILE* reopenStandardOutput(ReportTarget target, const std::wstring& fileName);

// The settings store, with the semantics of the Windows private-profile functions.
std::wstring profileRead(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultText);
void profileWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value);
void profileDelete(const std::wstring& path);

// Windows: restricts DLL loading to the system folder before anything else is loaded.
// Other systems: nothing to do.
bool restrictDllSearch();
