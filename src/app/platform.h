#pragma once
// What run control asks of the operating system. One implementation per OS:
// platform_win32.cpp and platform_linux.cpp.

#include <chrono>
#include <string>
#include <vector>

#include "app/run.h"

std::wstring readComputerName();
// True when the run takes place in a remote session.
bool isRemoteSession();

// The run's own last resort: a crash, an abort or an uncaught exception in this process
// ends it with the exit code ProbeFailed alone, never with bits that read as acceptance.
void installLastResort();

// Linux: the run's answer to a request to stop (SIGTERM, SIGINT, SIGHUP): the workers are
// ended and the run finishes its report, saves its settings and ends with ProbeFailed alone.
// Installed before any other code of the process runs (the program's pre-initialisation, ahead
// of the libraries' start-up code and main), so that a request that comes while the run starts
// is answered the same way; a worker puts the defaults back. Called as a pre-initialisation
// function, whose arguments it does not use.
void installStopHandlers(int, char**, char**);
// The signal that asked the run to stop, or 0 while the run goes on (always 0 on Windows).
int runStopSignal();

// The watchdog of a stage that collects in the run's own process: should the stage give no
// answer within 'limit' (or should the run be asked to stop meanwhile), the rendered end is
// written with plain system calls and the process ends at once with its exit code.
void armInProcessWatchdog(HungEnd end, std::chrono::seconds limit);
void disarmInProcessWatchdog();
