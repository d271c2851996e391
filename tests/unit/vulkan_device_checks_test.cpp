// The driver check and the memory check of one physical device, in process: the memory
// query is answered by a fake entry in the dispatch table.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report_capture.h"
#include "temp_dir.h"
#include "vulkan/vulkan_device_checks.h"

namespace {

// Packs a version the way NVIDIA drivers report it: the major from bit 22 up, the minor in the
// eight bits 14 to 21, the rest zero. nvidiaVersion(511, 79) gives 0x7FD3C000. A minor above 255
// would run into the major, so 510.255 is the highest 510 version that can be built.
constexpr std::uint32_t nvidiaVersion(std::uint32_t major, std::uint32_t minor) {
    return (major << 22) | (minor << 14);
}

AdapterInfo adapterOf(GpuVendor vendor, std::uint32_t driverDate) {
    AdapterInfo info;
    info.vendor = vendor;
    info.driverDate = driverDate;
    return info;
}

// The default policy of a fresh settings file.
struct VulkanPolicy {
    // Must stay above settings: members are built in declaration order, and settings takes its
    // path from dir. Destruction runs the other way, so the settings object goes before its
    // directory.
    TempDir dir;
    DiagSettings settings{dir.wpath(L"tervask.ini")};
    VulkanPolicy() {
        // Puts the default minimum dates in place; the expected texts below quote them, such as
        // 20220210 for NVIDIA.
        settings.applyDefaults();
    }
};

class DriverCheck : public ::testing::Test {
protected:
    // The list lives outside the fixture, so adapters left in it would be found by the next test.
    void TearDown() override { AdapterList.clear(); }

    // Sets only the two properties the driver rules are tested with; the other fields keep the
    // zeros that Vulkan-Hpp gives a default-constructed structure.
    DriverCheckResult check(GpuVendor glVendor, std::uint32_t vendorId, std::uint32_t driverVersion) {
        vk::PhysicalDeviceProperties2 properties;
        properties.properties.vendorID = vendorId;
        properties.properties.driverVersion = driverVersion;
        return checkVulkanDriver(glVendor, properties, policy.settings);
    }

    // GoogleTest builds a new fixture object for each test, so a minimum changed in one test does
    // not reach another.
    VulkanPolicy policy;
};

TEST_F(DriverCheck, VersionDateAndOpenGlVendorRules) {
    // The lookup goes by vendor, not by position: Intel comes first, yet the NVIDIA cases must
    // find the second entry. Had the last entry been taken instead, its date of 19990101 would
    // fail against 20220210.
    AdapterList = {adapterOf(GpuVendor::Intel, 20220601), adapterOf(GpuVendor::Nvidia, 20220210),
                   adapterOf(GpuVendor::Amd, 20220428), adapterOf(GpuVendor::Nvidia, 19990101)};
    // Printed before any rule is applied, so refused devices have this line in their report too.
    const std::string version = "Check driver version...\n";
    const std::string dateOk = "Checking driver date 20220210 (required 20220210)...OK\n";
    struct Case {
        const char* what;
        GpuVendor gl;
        std::uint32_t vendorId;
        std::uint32_t driverVersion;
        bool passed;
        GpuVendor vendor;
        std::string report;
    };
    // A failed rule ends the check: the version and vendor errors have no date line after them.
    // The case with OpenGL on AMD and driver 400.0 breaks two rules at once and expects only the
    // vendor error, which fixes that rule ahead of the version test.
    const Case cases[] = {
        // NVIDIA: 511.79 is the oldest accepted version; the minor number counts only at 511.
        // The first NVIDIA adapter of the list decides the date, not the second.
        {"nvidia 511.79", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(511, 79), true, GpuVendor::Nvidia, version + dateOk},
        {"nvidia 511.78", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(511, 78), false, GpuVendor::Nvidia,
         version + "error: wrong driver version !\n"},
        {"nvidia 512.0", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(512, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"nvidia 510.255", GpuVendor::Nvidia, 0x10DE, nvidiaVersion(510, 255), false, GpuVendor::Nvidia,
         version + "error: wrong driver version !\n"},
        // OpenGL must have run on NVIDIA, Microsoft's renderer or no recognised vendor.
        {"gl on microsoft", GpuVendor::Microsoft, 0x10DE, nvidiaVersion(531, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"gl on nothing", GpuVendor::Unknown, 0x10DE, nvidiaVersion(531, 0), true, GpuVendor::Nvidia, version + dateOk},
        {"gl on intel", GpuVendor::Intel, 0x10DE, nvidiaVersion(531, 0), false, GpuVendor::Nvidia,
         version + "error: Vendor must be the same as for OpenGL !\n"},
        {"gl on amd, old driver", GpuVendor::Amd, 0x10DE, nvidiaVersion(400, 0), false, GpuVendor::Nvidia,
         version + "error: Vendor must be the same as for OpenGL !\n"},
        // AMD: the whole driverVersion against 0x8000D7; no OpenGL rule.
        {"amd 0x8000d7", GpuVendor::Nvidia, 0x1002, 0x8000D7, true, GpuVendor::Amd,
         version + "Checking driver date 20220428 (required 20220428)...OK\n"},
        {"amd 0x8000d6", GpuVendor::Amd, 0x1002, 0x8000D6, false, GpuVendor::Amd,
         version + "error: wrong driver version !\n"},
        // Intel: no version test and no OpenGL rule; here the date is the required one.
        {"intel", GpuVendor::Nvidia, 0x8086, 0, true, GpuVendor::Intel,
         version + "Checking driver date 20220601 (required 20220601)...OK\n"},
        // Any other PCI vendor: no adapter of vendor Unknown in the list.
        {"other vendor", GpuVendor::Nvidia, 0x10005, nvidiaVersion(600, 0), false, GpuVendor::Unknown,
         version + "error: Adapter info not found !\n"},
    };
    for (const Case& c : cases) {
        // Made anew inside the loop, so the text compared below belongs to this case alone.
        ReportCapture capture;
        const DriverCheckResult result = check(c.gl, c.vendorId, c.driverVersion);
        EXPECT_EQ(result.passed, c.passed) << c.what;
        EXPECT_EQ(result.vendor, c.vendor) << c.what;
        EXPECT_EQ(capture.text(), c.report) << c.what;
    }
}

TEST_F(DriverCheck, DateComparedWithTheVendorsMinimum) {
    struct Case {
        std::uint32_t adapterDate;
        std::int32_t required;
        bool passed;
        const char* dateLine;
    };
    // Dates are plain yyyymmdd numbers, so comparing them as integers follows the calendar. An
    // equal date passes and one day less fails; an adapter date of 0 fails against a real minimum,
    // while a minimum of 0 lets 20250101 through.
    const Case cases[] = {
        {20220428, 20220428, true, "Checking driver date 20220428 (required 20220428)...OK\n"},
        {20220427, 20220428, false, "Checking driver date 20220427 (required 20220428)...Failed !\n"},
        {0, 20220428, false, "Checking driver date 0 (required 20220428)...Failed !\n"},
        {20250101, 0, true, "Checking driver date 20250101 (required 0)...OK\n"},
    };
    for (const Case& c : cases) {
        AdapterList = {adapterOf(GpuVendor::Amd, c.adapterDate)};
        // Overrides the default for AMD only, which is the vendor of the single adapter in the
        // list.
        policy.settings.vkAmdDriverDate = c.required;
        ReportCapture capture;
        // 0x8000D7 is the oldest AMD version accepted, and AMD has no OpenGL rule, so only the
        // date can decide these cases.
        const DriverCheckResult result = check(GpuVendor::Unknown, 0x1002, 0x8000D7);
        EXPECT_EQ(result.passed, c.passed) << c.dateLine;
        EXPECT_EQ(capture.text(), std::string("Check driver version...\n") + c.dateLine);
    }
}

TEST_F(DriverCheck, MissingAdapterKeepsTheVendor) {
    AdapterList = {adapterOf(GpuVendor::Amd, 20230101)};
    ReportCapture capture;
    // Version 531.0 passes the version rule, so the check gets as far as the adapter lookup. The
    // reported vendor comes from the PCI id and so survives the failed lookup.
    const DriverCheckResult result = check(GpuVendor::Nvidia, 0x10DE, nvidiaVersion(531, 0));
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.vendor, GpuVendor::Nvidia);
    EXPECT_EQ(capture.text(), "Check driver version...\nerror: Adapter info not found !\n");
}

TEST_F(DriverCheck, OtherVendorBesideAnUnknownAdapterPrintsNothingMore) {
    // An entry of vendor Unknown makes the lookup succeed, so the "not found" error stays away.
    // The device is still refused, without a date line.
    AdapterList = {adapterOf(GpuVendor::Unknown, 20230101)};
    ReportCapture capture;
    const DriverCheckResult result = check(GpuVendor::Unknown, 0x1AF4, 0);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.vendor, GpuVendor::Unknown);
    EXPECT_EQ(capture.text(), "Check driver version...\n");
}

// The memory query of the table answers with the heaps of the current case.
VkPhysicalDeviceMemoryProperties fakeMemory;

// Stands in for the driver's function, so signature and calling convention must match the table
// entry. It ignores the device handle and copies the whole structure, including heap entries
// beyond memoryHeapCount.
VKAPI_ATTR void VKAPI_CALL fakeGetMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* out) {
    *out = fakeMemory;
}

// One heap of a test case, with its size in bytes.
struct Heap {
    std::uint64_t size;
    bool deviceLocal;
};

// The 64-bit type matters: 4096 * MiB is already 2^32 and would wrap to 0 in 32 bits.
constexpr std::uint64_t MiB = 1ull << 20;

// The rule under test: the first device-local heap above 1700 MiB ends the walk. Above 3700 MiB it
// gives Sufficient, otherwise Low; if no heap qualifies, the verdict is Insufficient. Both limits
// are exclusive.
TEST(DeviceMemory, FirstLargeDeviceLocalHeapDecides) {
    struct Case {
        const char* what;
        std::vector<Heap> heaps;
        MemoryVerdict verdict;
        std::string report;
    };
    // Printed sizes are cut down to whole MiB, so 1700 MiB plus one byte still prints 1700
    // although it decides the verdict. In the first case heap 0 is printed but passed over, and
    // heap 1 with 2048 MiB gives Low.
    const Case cases[] = {
        {"exactly 1700 MiB is not enough, the walk goes on",
         {{1700 * MiB, true}, {2048 * MiB, true}},
         MemoryVerdict::Low,
         "Heap 0 size: 1700 MB\nHeap 1 size: 2048 MB\nMemory less than 4GB\n"},
        {"one byte above 1700 MiB", {{1700 * MiB + 1, true}}, MemoryVerdict::Low,
         "Heap 0 size: 1700 MB\nMemory less than 4GB\n"},
        {"exactly 3700 MiB is low", {{3700 * MiB, true}}, MemoryVerdict::Low,
         "Heap 0 size: 3700 MB\nMemory less than 4GB\n"},
        {"one byte above 3700 MiB", {{3700 * MiB + 1, true}}, MemoryVerdict::Sufficient,
         "Heap 0 size: 3700 MB\nMemory OK\n"},
        {"big host heap beside a small local one",
         {{16384 * MiB, false}, {1024 * MiB, true}},
         MemoryVerdict::Insufficient,
         "Heap 0 size: 16384 MB\nHeap 1 size: 1024 MB\nError ! Memory is less than 2GB !\n"},
        {"big host heap, then a big local one",
         {{16384 * MiB, false}, {8192 * MiB, true}},
         MemoryVerdict::Sufficient,
         "Heap 0 size: 16384 MB\nHeap 1 size: 8192 MB\nMemory OK\n"},
        {"heaps behind the deciding one are not printed",
         {{2048 * MiB, true}, {8192 * MiB, true}},
         MemoryVerdict::Low,
         "Heap 0 size: 2048 MB\nMemory less than 4GB\n"},
        {"64-bit sizes: 64 GiB", {{64ull << 30, true}}, MemoryVerdict::Sufficient,
         "Heap 0 size: 65536 MB\nMemory OK\n"},
        {"4 GiB plus 1 MiB is not taken as 1 MiB", {{(4096 + 1) * MiB, true}}, MemoryVerdict::Sufficient,
         "Heap 0 size: 4097 MB\nMemory OK\n"},
        {"no heap at all", {}, MemoryVerdict::Insufficient, "Error ! Memory is less than 2GB !\n"},
    };

    // The dispatch table is shared by the whole process, so the real entry is kept and put back
    // after the loop.
    const auto saved = VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties;
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties = fakeGetMemoryProperties;
    for (const Case& c : cases) {
        // Clears the heaps of the previous case. The walk does not stop at memoryHeapCount, so a
        // leftover entry could be printed or even decide the verdict.
        fakeMemory = {};
        fakeMemory.memoryHeapCount = static_cast<std::uint32_t>(c.heaps.size());
        for (std::size_t i = 0; i < c.heaps.size(); ++i) {
            fakeMemory.memoryHeaps[i].size = c.heaps[i].size;
            fakeMemory.memoryHeaps[i].flags = c.heaps[i].deviceLocal ? VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0;
        }
        ReportCapture capture;
        // A null handle is enough here because the fake entry does not look at it.
        EXPECT_EQ(checkDeviceMemory(vk::PhysicalDevice()), c.verdict) << c.what;
        EXPECT_EQ(capture.text(), "Check memory...\n" + c.report) << c.what;
    }
    // Reached even when a case fails, since the EXPECT macros record a failure and carry on.
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties = saved;
}

TEST(DeviceMemory, AllSixteenEntriesAreWalkedWhateverTheCountSays) {
    fakeMemory = {};
    fakeMemory.memoryHeapCount = 1;
    // No flags are set, so this heap is printed but cannot decide.
    fakeMemory.memoryHeaps[0].size = 512 * MiB;
    // Index 15 is the last entry of the array, far beyond the count of 1. Entries 1 to 14 have
    // size 0 and must leave no line in the report.
    fakeMemory.memoryHeaps[15].size = 4096 * MiB;
    fakeMemory.memoryHeaps[15].flags = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;

    const auto saved = VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties;
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties = fakeGetMemoryProperties;
    ReportCapture capture;
    EXPECT_EQ(checkDeviceMemory(vk::PhysicalDevice()), MemoryVerdict::Sufficient);
    EXPECT_EQ(capture.text(), "Check memory...\nHeap 0 size: 512 MB\nHeap 15 size: 4096 MB\nMemory OK\n");
    VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceMemoryProperties = saved;
}

}  // namespace
