// A test program for the run's last resort: it installs it, then fails as asked by its
// one argument ("throw", "crash" or "abort"), so that a test can see the exit code it ends
// with.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/platform.h"

int main(int argc, char** argv) {
    installLastResort();
    const char* how = argc > 1 ? argv[1] : "throw";
    if (std::strcmp(how, "crash") == 0) {
        volatile std::uintptr_t address = 0x10;  // an invalid write
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else {
        throw std::runtime_error("forced");
    }
    return 0;
}
