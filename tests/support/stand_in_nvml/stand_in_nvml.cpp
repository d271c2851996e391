// A stand-in libnvidia-ml.so.1 for tests: put first on LD_LIBRARY_PATH, it answers for the
// NVIDIA devices the environment names, as NVIDIA's management library would:
//
//   TERVASK_STAND_IN_NVML_DEVICES=<pci address>:<memory MiB>:<display active 0|1>[,...]
//
// for example "0000:01:00.0:8192:0". Any other device is unknown to it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int Success = 0;
constexpr int NotFound = 6;  // NVML_ERROR_NOT_FOUND

struct Device {
    char address[32];
    unsigned long long memoryMib;
    int displayActive;
};

Device devices[8];
int deviceCount = 0;

struct Memory {
    unsigned long long total, free, used;
};

}  // namespace

STAND_IN_EXPORT int nvmlInit_v2() {
    deviceCount = 0;
    const char* list = std::getenv("TERVASK_STAND_IN_NVML_DEVICES");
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
    for (int i = 0; i < deviceCount; ++i) {
        if (strcasecmp(devices[i].address, address) == 0) {
            *device = &devices[i];
            return Success;
        }
    }
    return NotFound;
}

STAND_IN_EXPORT int nvmlDeviceGetMemoryInfo(Device* device, Memory* memory) {
    memory->total = device->memoryMib << 20;
    memory->used = 0;
    memory->free = memory->total;
    return Success;
}

STAND_IN_EXPORT int nvmlDeviceGetDisplayActive(Device* device, int* active) {
    *active = device->displayActive;
    return Success;
}
