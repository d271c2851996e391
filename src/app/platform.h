#pragma once
// What run control asks of the operating system. One implementation per OS:
// platform_win32.cpp and platform_linux.cpp.

#include <string>
#include <vector>

#include "common/report.h"

// The process arguments, program included, split by the system's standard rule.
std::vector<std::wstring> commandLineArguments();
// Linux: main hands its argv over before anything asks for the arguments.
void setProcessArguments(int argc, char** argv);

LocalTime readLocalTime();
std::wstring readComputerName();
// True when the run takes place in a remote session.
bool isRemoteSession();

// The run's own last resort: a crash, an abort or an uncaught exception in this process
// ends it with the exit code ProbeFailed alone, never with bits that read as acceptance.
void installLastResort();
