// A stand-in libnvidia-ml.so.1 for tests: put first on LD_LIBRARY_PATH, it answers the
// management queries the inventory makes for an NVIDIA controller (8 GB, driving a display),
// and fails in one of them on request, as a broken driver would:
//
//   TERVASK_STAND_IN_NVML_FAULT=<how>:<entry point>    how: crash | hang | slow
//
// for example "hang:nvmlInit_v2" or "crash:nvmlDeviceGetMemoryInfo"; "slow" answers after
// six seconds.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void faultAt(const char* entryPoint) {
    const char* fault = std::getenv("TERVASK_STAND_IN_NVML_FAULT");
    if (fault == nullptr) return;
    const char* colon = std::strchr(fault, ':');
    if (colon == nullptr || std::strcmp(colon + 1, entryPoint) != 0) return;
    const std::size_t how = static_cast<std::size_t>(colon - fault);
    if (how == 5 && std::strncmp(fault, "crash", 5) == 0) {
        volatile std::uintptr_t address = 0x10;  // an invalid write
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (how == 4 && std::strncmp(fault, "hang", 4) == 0) {
        for (;;) pause();
    } else if (how == 4 && std::strncmp(fault, "slow", 4) == 0) {
        sleep(6);
    }
}

struct Memory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};

int device;

}  // namespace

STAND_IN_EXPORT int nvmlInit_v2() {
    faultAt("nvmlInit_v2");
    return 0;
}

STAND_IN_EXPORT int nvmlShutdown() { return 0; }

STAND_IN_EXPORT int nvmlDeviceGetHandleByPciBusId_v2(const char*, void** handle) {
    faultAt("nvmlDeviceGetHandleByPciBusId_v2");
    *handle = &device;
    return 0;
}

STAND_IN_EXPORT int nvmlDeviceGetMemoryInfo(void*, Memory* memory) {
    faultAt("nvmlDeviceGetMemoryInfo");
    memory->total = 8ull << 30;
    memory->free = memory->total;
    memory->used = 0;
    return 0;
}

STAND_IN_EXPORT int nvmlDeviceGetDisplayActive(void*, int* active) {
    faultAt("nvmlDeviceGetDisplayActive");
    *active = 1;
    return 0;
}
