#pragma once
// What the Vulkan collector read from the runtime, as plain values: no handles, no chains,
// no pointers. The judge (vulkan_judge.h) turns it into report lines and bits; the encoding
// below carries it from a probe process to the run. Beside it, what the program asks of the
// runtime: the wanted instance extensions and the device features.
//
// Vulkan results are kept as the runtime's numbers (VK_SUCCESS is 0; anything else, VK_INCOMPLETE
// included, is a failure). Fields the collector did not reach keep their initial values;
// 'step' says how far it got, 'complete' whether it returned at all.
//
// A two-call enumeration is kept as the count query's result, then the list query's result;
// the list query is made only for a non-zero count, and is VK_ERROR_OUT_OF_HOST_MEMORY when
// the list could not be allocated. Names keep every element of the list in the runtime's
// order, untouched elements empty, each read within its 256-byte field.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/record_fields.h"
#include "common/text.h"
#include "common/wire.h"

// Names, extension names and device names: the runtime's fixed 256-byte fields.
inline constexpr std::size_t VulkanNameSize = 256;
using VulkanName = std::array<char, VulkanNameSize>;

inline std::string nameText(const VulkanName& field) { return textUpToNul(field.data(), field.size()); }

// The last step the collector finished, in the order it makes them.
enum class VulkanStep : std::uint8_t {
    Started = 0,        // nothing read yet
    Bound = 1,          // the loader binding is known ('loader')
    Extensions = 2,     // the instance extensions are read (the 'instanceExtension...' fields)
    Instance = 3,       // vkCreateInstance returned ('createResult', 'instanceNull')
    Enumerated = 4,     // the device enumeration returned ('device...' fields); each device
                        // read whole is then appended to 'devices'
};
constexpr const char* nameOf(VulkanStep step) {
    switch (step) {
        case VulkanStep::Started: return "started";
        case VulkanStep::Bound: return "bound";
        case VulkanStep::Extensions: return "extensions";
        case VulkanStep::Instance: return "instance";
        case VulkanStep::Enumerated: return "enumerated";
    }
    return nullptr;
}

// How the global binding ended.
enum class VulkanLoaderState : std::uint8_t {
    LibraryMissing = 0,      // the loader library could not be loaded
    EntryPointMissing = 1,   // the library has no vkGetInstanceProcAddr export
    CommandsMissing = 2,     // vkGetInstanceProcAddr gave null for vkCreateInstance or
                             // vkEnumerateInstanceExtensionProperties
    Bound = 3,               // the global commands are bound
};
constexpr const char* nameOf(VulkanLoaderState state) {
    switch (state) {
        case VulkanLoaderState::LibraryMissing: return "libraryMissing";
        case VulkanLoaderState::EntryPointMissing: return "entryPointMissing";
        case VulkanLoaderState::CommandsMissing: return "commandsMissing";
        case VulkanLoaderState::Bound: return "bound";
    }
    return nullptr;
}

// Longest list a reader accepts: more than any runtime lists, small enough that a damaged
// count never makes the reader reserve much.
inline constexpr std::uint32_t VulkanMaxListSize = 1u << 16;
// What a reader accepts of a list of names.
inline constexpr FieldBounds VulkanNameList{.count = VulkanMaxListSize, .length = VulkanNameSize};

// The platform's window-system surface extension, one of the wanted instance extensions.
#ifdef _WIN32
inline constexpr char PlatformSurfaceExtension[] = "VK_KHR_win32_surface";
#else
inline constexpr char PlatformSurfaceExtension[] = "VK_KHR_xcb_surface";
#endif

// The instance extensions the program needs, all four required, in comparison order.
extern const char* const WantedInstanceExtensions[4];

// Walks the offered names in order and, for each that equals a wanted name exactly (case
// included), appends that wanted entry to 'enabled'. True only when all four were found.
bool matchWantedInstanceExtensions(const std::vector<std::string>& offered, std::vector<const char*>& enabled);

// The device features the judge requires, one row each: where the collector reads it, and
// its name, which is the runtime's member name, the record's field and the judge's check
// (DeviceCheck, vulkan_judge.h). From vkGetPhysicalDeviceFeatures2 (or its KHR form):
//   Vulkan12: VkPhysicalDeviceVulkan12Features;
//   Vulkan11: VkPhysicalDeviceVulkan11Features;
//   Core: VkPhysicalDeviceFeatures2::features;
//   ExtendedDynamicState: VkPhysicalDeviceExtendedDynamicStateFeaturesEXT, chained only when
//     the device lists VK_EXT_extended_dynamic_state (false otherwise).
// The order is the wire order. A new feature is one row here.
#define TERVASK_VULKAN_FEATURES(X) \
    X(Vulkan12, descriptorBindingPartiallyBound) \
    X(Vulkan12, descriptorBindingVariableDescriptorCount) \
    X(Vulkan12, descriptorBindingSampledImageUpdateAfterBind) \
    X(Vulkan12, separateDepthStencilLayouts) \
    X(Vulkan12, shaderSampledImageArrayNonUniformIndexing) \
    X(Vulkan12, descriptorIndexing) \
    X(Vulkan11, multiview) \
    X(Vulkan11, shaderDrawParameters) \
    X(Core, fillModeNonSolid) \
    X(Core, shaderFloat64) \
    X(Core, logicOp) \
    X(Core, geometryShader) \
    X(Core, tessellationShader) \
    X(Core, shaderTessellationAndGeometryPointSize) \
    X(Core, shaderSampledImageArrayDynamicIndexing) \
    X(Core, imageCubeArray) \
    X(Core, sampleRateShading) \
    X(Core, samplerAnisotropy) \
    X(Core, fragmentStoresAndAtomics) \
    X(Core, dualSrcBlend) \
    X(Core, multiDrawIndirect) \
    X(Core, wideLines) \
    X(Core, independentBlend) \
    X(Core, vertexPipelineStoresAndAtomics) \
    X(Core, drawIndirectFirstInstance) \
    X(ExtendedDynamicState, extendedDynamicState)

struct VulkanHeap {
    std::uint64_t size = 0;   // VkMemoryHeap::size, bytes
    std::uint32_t flags = 0;  // VkMemoryHeap::flags (VK_MEMORY_HEAP_DEVICE_LOCAL_BIT is 1)
    bool operator==(const VulkanHeap&) const = default;
};

template <typename R, typename Visit>
    requires RecordOf<R, VulkanHeap>
constexpr void forEachField(R& h, Visit&& visit) {
    visit("size", h.size);
    visit("flags", h.flags);
}
static_assert(recordListsEveryField<VulkanHeap>());

// One physical device, read whole: extensions, then properties and features, then memory,
// then the queue-family count, each by the runtime's answer for that device.
struct VulkanDeviceRecord {
    // vkEnumerateDeviceExtensionProperties with a null layer. When either query failed,
    // properties and features were not queried and stay zero.
    std::int32_t extensionCountResult = 0;
    std::int32_t extensionListResult = 0;
    std::vector<std::string> extensions;
    bool extensionsRead() const { return extensionCountResult == 0 && extensionListResult == 0; }

    // VkPhysicalDeviceProperties2::properties from vkGetPhysicalDeviceProperties2 (or its KHR
    // form, whichever the instance binding found): the core fields the judge reads.
    std::uint32_t apiVersion = 0;
    std::uint32_t driverVersion = 0;
    std::uint32_t vendorId = 0;      // PCI vendor ID
    std::uint32_t deviceId = 0;
    std::uint32_t deviceType = 0;    // VkPhysicalDeviceType
    VulkanName deviceName = {};      // the raw field, not necessarily terminated

    // VkPhysicalDeviceVulkan12Properties::supportedDepthResolveModes, from the same query.
    std::uint32_t supportedDepthResolveModes = 0;

    // What ties the device to an adapter of the inventory, from the same query:
    // VkPhysicalDeviceVulkan11Properties::deviceUUID, deviceLUID and deviceLUIDValid, and,
    // only when the device lists VK_EXT_pci_bus_info (its VkPhysicalDevicePCIBusInfoPropertiesEXT
    // is then chained too), the PCI address ('pciBusInfoRead').
    std::array<std::uint8_t, 16> deviceUuid = {};
    std::array<std::uint8_t, 8> deviceLuid = {};
    bool deviceLuidValid = false;
    bool pciBusInfoRead = false;
    std::uint32_t pciDomain = 0;
    std::uint32_t pciBus = 0;
    std::uint32_t pciDevice = 0;
    std::uint32_t pciFunction = 0;

#define TERVASK_VULKAN_FEATURE_FIELD(source, name) bool name = false;
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_FIELD)
#undef TERVASK_VULKAN_FEATURE_FIELD

    // vkGetPhysicalDeviceMemoryProperties: the heap count and all 16 heap entries.
    std::uint32_t memoryHeapCount = 0;
    std::array<VulkanHeap, 16> memoryHeaps = {};

    // vkGetPhysicalDeviceQueueFamilyProperties, count only.
    std::uint32_t queueFamilyCount = 0;
    bool operator==(const VulkanDeviceRecord&) const = default;
};

// Every field of a device, once, in wire order, with what a reader accepts.
template <typename R, typename Visit>
    requires RecordOf<R, VulkanDeviceRecord>
constexpr void forEachField(R& d, Visit&& visit) {
    visit("extensionCountResult", d.extensionCountResult);
    visit("extensionListResult", d.extensionListResult);
    visit("extensions", d.extensions, VulkanNameList);
    visit("apiVersion", d.apiVersion);
    visit("driverVersion", d.driverVersion);
    visit("vendorId", d.vendorId);
    visit("deviceId", d.deviceId);
    visit("deviceType", d.deviceType);
    visit("deviceName", d.deviceName);
    visit("supportedDepthResolveModes", d.supportedDepthResolveModes);
    visit("deviceUuid", d.deviceUuid);
    visit("deviceLuid", d.deviceLuid);
    visit("deviceLuidValid", d.deviceLuidValid);
    visit("pciBusInfoRead", d.pciBusInfoRead);
    visit("pciDomain", d.pciDomain);
    visit("pciBus", d.pciBus);
    visit("pciDevice", d.pciDevice);
    visit("pciFunction", d.pciFunction);
#define TERVASK_VULKAN_FEATURE_VISIT(source, name) visit(#name, d.name);
    TERVASK_VULKAN_FEATURES(TERVASK_VULKAN_FEATURE_VISIT)
#undef TERVASK_VULKAN_FEATURE_VISIT
    visit("memoryHeapCount", d.memoryHeapCount);
    visit("memoryHeaps", d.memoryHeaps);
    visit("queueFamilyCount", d.queueFamilyCount);
}
static_assert(recordListsEveryField<VulkanDeviceRecord>());

struct VulkanRecord {
    VulkanStep step = VulkanStep::Started;
    bool complete = false;

    VulkanLoaderState loader = VulkanLoaderState::LibraryMissing;

    // vkEnumerateInstanceExtensionProperties with a null layer, and the count it gave.
    std::int32_t instanceExtensionCountResult = 0;
    std::uint32_t instanceExtensionCount = 0;
    std::int32_t instanceExtensionListResult = 0;
    std::vector<std::string> instanceExtensions;
    // The collector's match of the offered names against the four wanted ones (made once,
    // as it fills EnabledExtensionList): the wanted names found, in the runtime's order, and
    // whether all four were found. The judge reads them and matches nothing again.
    std::vector<std::string> enabledInstanceExtensions;
    bool wantedInstanceExtensionsOffered = false;

    // vkCreateInstance("Halvirn", "GraphicsEngine", 2023, Vulkan 1.3, the wanted extensions in
    // the runtime's order): its result, and whether it left the handle null.
    std::int32_t createResult = 0;
    bool instanceNull = false;

    // vkEnumeratePhysicalDevices: the count query's result and count, then the handle query's
    // result and the count it left.
    std::int32_t deviceCountResult = 0;
    std::uint32_t deviceCount = 0;
    std::int32_t deviceListResult = 0;
    std::uint32_t deviceListCount = 0;

    // Each device read whole, in the runtime's order.
    std::vector<VulkanDeviceRecord> devices;
    bool operator==(const VulkanRecord&) const = default;
};

// Every field of the record, once, in wire order, with what a reader accepts.
template <typename R, typename Visit>
    requires RecordOf<R, VulkanRecord>
constexpr void forEachField(R& r, Visit&& visit) {
    visit("step", r.step);
    visit("complete", r.complete);
    visit("loader", r.loader);
    visit("instanceExtensionCountResult", r.instanceExtensionCountResult);
    visit("instanceExtensionCount", r.instanceExtensionCount);
    visit("instanceExtensionListResult", r.instanceExtensionListResult);
    visit("instanceExtensions", r.instanceExtensions, VulkanNameList);
    visit("enabledInstanceExtensions", r.enabledInstanceExtensions, VulkanNameList);
    visit("wantedInstanceExtensionsOffered", r.wantedInstanceExtensionsOffered);
    visit("createResult", r.createResult);
    visit("instanceNull", r.instanceNull);
    visit("deviceCountResult", r.deviceCountResult);
    visit("deviceCount", r.deviceCount);
    visit("deviceListResult", r.deviceListResult);
    visit("deviceListCount", r.deviceListCount);
    visit("devices", r.devices, FieldBounds{.count = VulkanMaxListSize});
}
static_assert(recordListsEveryField<VulkanRecord>());

// Marks the start of a Vulkan record.
inline constexpr std::uint32_t VulkanRecordTag = 0x564B5231;  // "VKR1"

// The record as bytes, and back. Decoding fails (false) on a message cut short, holding
// values no record has, or more devices than the enumeration listed (the collector reads no
// more); 'record' is then unspecified. Bytes after the record are left unread.
inline void encodeVulkanRecord(const VulkanRecord& record, WireWriter& out) {
    writeTagged(VulkanRecordTag, record, out);
}
inline bool decodeVulkanRecord(WireReader& in, VulkanRecord& record) {
    return readTagged(in, VulkanRecordTag, record) && record.devices.size() <= record.deviceListCount;
}
