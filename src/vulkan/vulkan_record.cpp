#include "vulkan/vulkan_record.h"

#include <cstring>

#include "common/wire.h"

std::string nameText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string nameText(const VulkanName& field) { return nameText(field.data(), field.size()); }

namespace {

// Marks the start of a Vulkan record, so that a reader never takes other bytes for one.
constexpr std::uint32_t RecordTag = 0x564B5231;  // "VKR1"

// Longest list the reader accepts: more than any runtime lists, small enough that a damaged
// count never makes the reader reserve much.
constexpr std::uint32_t MaxListSize = 1u << 16;

// The fewest bytes an encoded device takes: its fixed fields, with no extension named.
constexpr std::size_t MinDeviceSize = 4 * 3 + 4 * 5 + VulkanNameSize + 4 + 26 + 4 +
                                      std::tuple_size_v<decltype(VulkanDeviceRecord::memoryHeaps)> * 12 + 4;

// The device's booleans, in one fixed order for both directions.
template <typename Device, typename Visit>
void forEachFeature(Device& d, Visit visit) {
    visit(d.descriptorBindingPartiallyBound);
    visit(d.descriptorBindingVariableDescriptorCount);
    visit(d.descriptorBindingSampledImageUpdateAfterBind);
    visit(d.separateDepthStencilLayouts);
    visit(d.shaderSampledImageArrayNonUniformIndexing);
    visit(d.descriptorIndexing);
    visit(d.multiview);
    visit(d.shaderDrawParameters);
    visit(d.fillModeNonSolid);
    visit(d.shaderFloat64);
    visit(d.logicOp);
    visit(d.geometryShader);
    visit(d.tessellationShader);
    visit(d.shaderTessellationAndGeometryPointSize);
    visit(d.shaderSampledImageArrayDynamicIndexing);
    visit(d.imageCubeArray);
    visit(d.sampleRateShading);
    visit(d.samplerAnisotropy);
    visit(d.fragmentStoresAndAtomics);
    visit(d.dualSrcBlend);
    visit(d.multiDrawIndirect);
    visit(d.wideLines);
    visit(d.independentBlend);
    visit(d.vertexPipelineStoresAndAtomics);
    visit(d.drawIndirectFirstInstance);
    visit(d.extendedDynamicState);
}

void encodeNames(const std::vector<std::string>& names, WireWriter& out) {
    out.u32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) out.text(std::string_view(name));
}

bool decodeNames(WireReader& in, std::vector<std::string>& names) {
    std::uint32_t n = 0;
    // Every name is at least its 4-byte length.
    if (!in.u32(n) || n > MaxListSize || !in.mayHold(n, 4)) return false;
    names.assign(n, std::string());
    for (std::string& name : names) {
        if (!in.text(name) || name.size() > VulkanNameSize) return false;
    }
    return true;
}

void encodeDevice(const VulkanDeviceRecord& d, WireWriter& out) {
    out.i32(d.extensionCountResult);
    out.i32(d.extensionListResult);
    encodeNames(d.extensions, out);
    out.u32(d.apiVersion);
    out.u32(d.driverVersion);
    out.u32(d.vendorId);
    out.u32(d.deviceId);
    out.u32(d.deviceType);
    out.raw(d.deviceName.data(), d.deviceName.size());
    out.u32(d.supportedDepthResolveModes);
    out.raw(d.deviceUuid.data(), d.deviceUuid.size());
    out.raw(d.deviceLuid.data(), d.deviceLuid.size());
    out.boolean(d.deviceLuidValid);
    out.boolean(d.pciBusInfoRead);
    out.u32(d.pciDomain);
    out.u32(d.pciBus);
    out.u32(d.pciDevice);
    out.u32(d.pciFunction);
    forEachFeature(d, [&out](bool value) { out.boolean(value); });
    out.u32(d.memoryHeapCount);
    for (const VulkanHeap& heap : d.memoryHeaps) {
        out.u64(heap.size);
        out.u32(heap.flags);
    }
    out.u32(d.queueFamilyCount);
}

bool decodeDevice(WireReader& in, VulkanDeviceRecord& d) {
    in.i32(d.extensionCountResult);
    in.i32(d.extensionListResult);
    if (!decodeNames(in, d.extensions)) return false;
    in.u32(d.apiVersion);
    in.u32(d.driverVersion);
    in.u32(d.vendorId);
    in.u32(d.deviceId);
    in.u32(d.deviceType);
    in.raw(d.deviceName.data(), d.deviceName.size());
    in.u32(d.supportedDepthResolveModes);
    in.raw(d.deviceUuid.data(), d.deviceUuid.size());
    in.raw(d.deviceLuid.data(), d.deviceLuid.size());
    in.boolean(d.deviceLuidValid);
    in.boolean(d.pciBusInfoRead);
    in.u32(d.pciDomain);
    in.u32(d.pciBus);
    in.u32(d.pciDevice);
    in.u32(d.pciFunction);
    forEachFeature(d, [&in](bool& value) { in.boolean(value); });
    in.u32(d.memoryHeapCount);
    for (VulkanHeap& heap : d.memoryHeaps) {
        in.u64(heap.size);
        in.u32(heap.flags);
    }
    in.u32(d.queueFamilyCount);
    return in.ok();
}

}  // namespace

void encodeVulkanRecord(const VulkanRecord& record, WireWriter& out) {
    out.u32(RecordTag);
    out.u8(static_cast<std::uint8_t>(record.step));
    out.boolean(record.complete);
    out.u8(static_cast<std::uint8_t>(record.loader));
    out.i32(record.instanceExtensionCountResult);
    out.u32(record.instanceExtensionCount);
    out.i32(record.instanceExtensionListResult);
    encodeNames(record.instanceExtensions, out);
    out.i32(record.createResult);
    out.boolean(record.instanceNull);
    out.i32(record.deviceCountResult);
    out.u32(record.deviceCount);
    out.i32(record.deviceListResult);
    out.u32(record.deviceListCount);
    out.u32(static_cast<std::uint32_t>(record.devices.size()));
    for (const VulkanDeviceRecord& device : record.devices) encodeDevice(device, out);
}

bool decodeVulkanRecord(WireReader& in, VulkanRecord& record) {
    record = VulkanRecord{};
    std::uint32_t tag = 0;
    if (!in.u32(tag) || tag != RecordTag) return false;
    std::uint8_t step = 0;
    std::uint8_t loader = 0;
    in.u8(step);
    in.boolean(record.complete);
    in.u8(loader);
    if (!in.ok() || step > static_cast<std::uint8_t>(VulkanStep::Enumerated) ||
        loader > static_cast<std::uint8_t>(VulkanLoaderState::Bound)) {
        return false;
    }
    record.step = static_cast<VulkanStep>(step);
    record.loader = static_cast<VulkanLoaderState>(loader);
    in.i32(record.instanceExtensionCountResult);
    in.u32(record.instanceExtensionCount);
    in.i32(record.instanceExtensionListResult);
    if (!decodeNames(in, record.instanceExtensions)) return false;
    in.i32(record.createResult);
    in.boolean(record.instanceNull);
    in.i32(record.deviceCountResult);
    in.u32(record.deviceCount);
    in.i32(record.deviceListResult);
    in.u32(record.deviceListCount);
    // The collector reads no more devices than the enumeration listed.
    std::uint32_t devices = 0;
    if (!in.u32(devices) || devices > MaxListSize || devices > record.deviceListCount ||
        !in.mayHold(devices, MinDeviceSize)) {
        return false;
    }
    record.devices.resize(devices);
    for (VulkanDeviceRecord& device : record.devices) {
        if (!decodeDevice(in, device)) return false;
    }
    return in.ok();
}
