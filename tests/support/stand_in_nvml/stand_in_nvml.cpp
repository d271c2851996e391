// A stand-in libnvidia-ml.so.1 for tests: put first on LD_LIBRARY_PATH, it answers the
// management queries the inventory makes, as NVIDIA's management library would.
//
// The devices it knows:
//
//   TERVASK_STAND_IN_NVML_DEVICES=<pci address>:<memory MiB>:<display active 0|1>[,...]
//
// for example "0000:01:00.0:8192:0"; any other device is unknown to it. Without the variable
// it answers for every address as one controller of 8 GB that drives a display.
//
// A fault in one entry point, as a broken driver would have:
//
//   TERVASK_STAND_IN_NVML_FAULT=<how>:<entry point>    how: crash | hang | slow
//
// for example "hang:nvmlInit_v2" or "crash:nvmlDeviceGetMemoryInfo"; "slow" answers after
// six seconds.

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

#include "../stand_in_fault.h"

namespace {

constexpr int Success = 0;
constexpr int NotFound = 6;  // NVML_ERROR_NOT_FOUND

void faultAt(const char* entryPoint) {
    const std::string_view how = requestedFault("TERVASK_STAND_IN_NVML_FAULT", entryPoint);
    if (how == "slow") {
        sleep(6);
    } else {
        failCommonly(how);
    }
}

struct Device {
    char address[32];
    unsigned long long memoryMib;
    int displayActive;
};

Device devices[8];
int deviceCount = 0;
bool anyAddress = true;
Device anyDevice{"", 8192, 1};

struct Memory {
    unsigned long long total, free, used;
};

}  // namespace

STAND_IN_EXPORT int nvmlInit_v2() {
    faultAt("nvmlInit_v2");
    deviceCount = 0;
    const char* list = std::getenv("TERVASK_STAND_IN_NVML_DEVICES");
    anyAddress = list == nullptr;
    std::string rest = list != nullptr ? list : "";
    while (!rest.empty() && deviceCount < 8) {
        const std::string item = rest.substr(0, rest.find(','));
        rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string();
        Device& d = devices[deviceCount];
        // The address holds colons itself: memory and display state are the last two fields.
        const std::size_t last = item.rfind(':');
        const std::size_t memory = last == std::string::npos ? std::string::npos : item.rfind(':', last - 1);
        if (memory == std::string::npos || memory >= sizeof d.address) continue;
        std::memcpy(d.address, item.data(), memory);
        d.address[memory] = '\0';
        d.memoryMib = std::strtoull(item.c_str() + memory + 1, nullptr, 10);
        d.displayActive = std::atoi(item.c_str() + last + 1);
        ++deviceCount;
    }
    return Success;
}

STAND_IN_EXPORT int nvmlShutdown() { return Success; }

STAND_IN_EXPORT int nvmlDeviceGetHandleByPciBusId_v2(const char* address, Device** device) {
    faultAt("nvmlDeviceGetHandleByPciBusId_v2");
    if (anyAddress) {
        *device = &anyDevice;
        return Success;
    }
    for (int i = 0; i < deviceCount; ++i) {
        if (strcasecmp(devices[i].address, address) == 0) {
            *device = &devices[i];
            return Success;
        }
    }
    return NotFound;
}

STAND_IN_EXPORT int nvmlDeviceGetMemoryInfo(Device* device, Memory* memory) {
    faultAt("nvmlDeviceGetMemoryInfo");
    memory->total = device->memoryMib << 20;
    memory->used = 0;
    memory->free = memory->total;
    return Success;
}

STAND_IN_EXPORT int nvmlDeviceGetDisplayActive(Device* device, int* active) {
    faultAt("nvmlDeviceGetDisplayActive");
    *active = device->displayActive;
    return Success;
}
