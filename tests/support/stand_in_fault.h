#pragma once
// The faults a stand-in driver library fails with on request, as a broken driver would. A test
// asks for one in an environment variable of the form "<how>:<entry point>".

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// How the variable asks the library to fail at this entry point; empty when it does not.
inline std::string_view requestedFault(const char* variable, const char* entryPoint) {
    const char* fault = std::getenv(variable);
    if (fault == nullptr) return {};
    const char* colon = std::strchr(fault, ':');
    if (colon == nullptr || std::strcmp(colon + 1, entryPoint) != 0) return {};
    return std::string_view(fault, static_cast<std::size_t>(colon - fault));
}

// Crashes ("crash", an invalid write) or never returns ("hang"); false for any other fault.
inline bool failCommonly(std::string_view how) {
    if (how == "crash") {
        volatile std::uintptr_t address = 0x10;
        *reinterpret_cast<volatile int*>(address) = 1;
        return true;
    }
    if (how == "hang") {
        for (;;) pause();
    }
    return false;
}
