// NVIDIA's management library (libnvidia-ml.so.1), loaded at run time the first time a
// device is asked about, so that machines without NVIDIA's driver never load it.

#include "common/system.h"
#include "inventory/inventory_sysfs_linux.h"

namespace {

// The library's own declarations, as far as they are used here.
using NvmlReturn = int;  // 0: success
using NvmlDevice = struct NvmlDeviceOpaque*;
// The library writes through a pointer to this struct, so the order and types of the fields must
// stay as the library declares them.
struct NvmlMemory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};
using InitFn = NvmlReturn (*)();
using ShutdownFn = NvmlReturn (*)();
using HandleByBusIdFn = NvmlReturn (*)(const char*, NvmlDevice*);
using MemoryInfoFn = NvmlReturn (*)(NvmlDevice, NvmlMemory*);
using DisplayActiveFn = NvmlReturn (*)(NvmlDevice, int*);

class RuntimeNvml final : public NvidiaManagement {
public:
    ~RuntimeNvml() override {
        // Shutdown is due only after a successful init. This body runs before the members are
        // destroyed, so library_ still exists during the call.
        if (initialized_) shutdown_();
    }

    DeviceState device(const std::string& pciAddress) override {
        DeviceState state;
        if (!ready()) return state;
        NvmlDevice device = nullptr;
        // A device the library does not know by this address gets the default state, as does every
        // device when the library is not ready.
        if (handleByBusId_(pciAddress.c_str(), &device) != 0) return state;
        NvmlMemory memory{};
        // The two queries are independent: when one is missing or fails, its field keeps the
        // default and the other can still be filled.
        if (memoryInfo_ != nullptr && memoryInfo_(device, &memory) == 0) state.totalMemoryBytes = memory.total;
        int active = 0;
        if (displayActive_ != nullptr && displayActive_(device, &active) == 0) state.displayActive = active != 0;
        return state;
    }

private:
    bool ready() {
        if (tried_) return initialized_;
        // Set before the attempt, so that a failure is remembered too and later devices do not
        // load the library again.
        tried_ = true;
        library_ = SystemLibrary("libnvidia-ml.so.1");
        if (!library_.loaded()) return false;
        InitFn init = nullptr;
        const bool required = library_.bind("nvmlInit_v2", init) && library_.bind("nvmlShutdown", shutdown_) &&
                              library_.bind("nvmlDeviceGetHandleByPciBusId_v2", handleByBusId_);
        // These two may be absent: their results are ignored here, and device() tests the pointers
        // before calling.
        library_.bind("nvmlDeviceGetMemoryInfo", memoryInfo_);
        library_.bind("nvmlDeviceGetDisplayActive", displayActive_);
        if (!required) return false;
        initialized_ = init() == 0;
        return initialized_;
    }

    bool tried_ = false;
    bool initialized_ = false;
    SystemLibrary library_;
    ShutdownFn shutdown_ = nullptr;
    HandleByBusIdFn handleByBusId_ = nullptr;
    MemoryInfoFn memoryInfo_ = nullptr;
    DisplayActiveFn displayActive_ = nullptr;
};

}  // namespace

std::unique_ptr<NvidiaManagement> runtimeNvidiaManagement() { return std::make_unique<RuntimeNvml>(); }
