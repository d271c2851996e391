// NVIDIA's management library (libnvidia-ml.so.1), loaded at run time the first time a
// device is asked about, so that machines without NVIDIA's driver never load it.

#include <dlfcn.h>

#include "inventory/sysfs_controllers_linux.h"

namespace {

// The library's own declarations, as far as they are used here.
using NvmlReturn = int;  // 0: success
using NvmlDevice = struct NvmlDeviceOpaque*;
// The library fills this struct through a pointer, so the field order and widths must match what
// it writes.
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

// Loading is put off until device() calls ready(). The object then owns the dlopen handle and the
// initialized session until it is destroyed.
class RuntimeNvml final : public NvidiaManagement {
public:
    ~RuntimeNvml() override {
        // Shutdown balances a successful init and nothing else. It must come before dlclose,
        // because shutdown_ points into the loaded library.
        if (initialized_) shutdown_();
        if (library_ != nullptr) dlclose(library_);
    }

    DeviceState device(const std::string& pciAddress) override {
        DeviceState state;
        if (!ready()) return state;
        NvmlDevice device = nullptr;
        if (handleByBusId_(pciAddress.c_str(), &device) != 0) return state;
        NvmlMemory memory{};
        // This query and the display query are independent: a missing symbol or a non-zero result
        // leaves just that field empty.
        if (memoryInfo_ != nullptr && memoryInfo_(device, &memory) == 0) state.totalMemoryBytes = memory.total;
        int active = 0;
        if (displayActive_ != nullptr && displayActive_(device, &active) == 0) state.displayActive = active != 0;
        return state;
    }

private:
    bool ready() {
        // There is one attempt per object. A failed load or init is remembered too, so later calls
        // return false without another dlopen.
        if (tried_) return initialized_;
        tried_ = true;
        library_ = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) return false;
        auto init = reinterpret_cast<InitFn>(dlsym(library_, "nvmlInit_v2"));
        shutdown_ = reinterpret_cast<ShutdownFn>(dlsym(library_, "nvmlShutdown"));
        handleByBusId_ = reinterpret_cast<HandleByBusIdFn>(dlsym(library_, "nvmlDeviceGetHandleByPciBusId_v2"));
        memoryInfo_ = reinterpret_cast<MemoryInfoFn>(dlsym(library_, "nvmlDeviceGetMemoryInfo"));
        displayActive_ = reinterpret_cast<DisplayActiveFn>(dlsym(library_, "nvmlDeviceGetDisplayActive"));
        // The memory and display functions may be missing, but these three may not. Returning here
        // leaves library_ open for the destructor to close, and initialized_ stays false so that
        // shutdown_ is not called.
        if (init == nullptr || shutdown_ == nullptr || handleByBusId_ == nullptr) return false;
        initialized_ = init() == 0;
        return initialized_;
    }

    bool tried_ = false;
    bool initialized_ = false;
    void* library_ = nullptr;
    ShutdownFn shutdown_ = nullptr;
    HandleByBusIdFn handleByBusId_ = nullptr;
    MemoryInfoFn memoryInfo_ = nullptr;
    DisplayActiveFn displayActive_ = nullptr;
};

}  // namespace

std::unique_ptr<NvidiaManagement> runtimeNvidiaManagement() { return std::make_unique<RuntimeNvml>(); }
