#include "app/run_document.h"

#include <cstdio>

#include "common/adapter.h"
#include "common/text.h"
#include "version.h"

const char* jsonEnumName(GpuVendor v) {
    switch (v) {
        case GpuVendor::Unknown: return "unknown";
        case GpuVendor::Nvidia: return "nvidia";
        case GpuVendor::Amd: return "amd";
        case GpuVendor::Intel: return "intel";
        case GpuVendor::Microsoft: return "microsoft";
    }
    return nullptr;
}

const char* jsonEnumName(GlFailure f) {
    switch (f) {
        case GlFailure::Nothing: return "none";
        case GlFailure::Window: return "window";
        case GlFailure::ChoosePixelFormat: return "choosePixelFormat";
        case GlFailure::SetPixelFormat: return "setPixelFormat";
        case GlFailure::Context: return "context";
    }
    return nullptr;
}

const char* jsonEnumName(VulkanStep s) {
    switch (s) {
        case VulkanStep::Started: return "started";
        case VulkanStep::Bound: return "bound";
        case VulkanStep::Extensions: return "extensions";
        case VulkanStep::Instance: return "instance";
        case VulkanStep::Enumerated: return "enumerated";
    }
    return nullptr;
}

const char* jsonEnumName(VulkanLoaderState s) {
    switch (s) {
        case VulkanLoaderState::LibraryMissing: return "libraryMissing";
        case VulkanLoaderState::EntryPointMissing: return "entryPointMissing";
        case VulkanLoaderState::CommandsMissing: return "commandsMissing";
        case VulkanLoaderState::Bound: return "bound";
    }
    return nullptr;
}

const char* jsonEnumName(InventoryFailure f) {
    switch (f) {
        case InventoryFailure::None: return "none";
        case InventoryFailure::Security: return "security";
        case InventoryFailure::Locator: return "locator";
        case InventoryFailure::Connection: return "connection";
        case InventoryFailure::Query: return "query";
        case InventoryFailure::Enumeration: return "enumeration";
    }
    return nullptr;
}

namespace {

// The result bits by the names the README's table gives them.
struct BitName {
    ResultFlags bit;
    const char* name;
};
constexpr BitName BitNames[] = {
    {GlNvidia, "GlNvidia"},           {GlAmd, "GlAmd"},
    {GlIntel, "GlIntel"},             {GlDriverRejected, "GlDriverRejected"},
    {SwitchableGraphics, "SwitchableGraphics"}, {VkNvidia, "VkNvidia"},
    {VkAmd, "VkAmd"},                 {VkIntel, "VkIntel"},
    {VkDriverUpdate, "VkDriverUpdate"}, {VkDevicesFound, "VkDevicesFound"},
    {LowMemory, "LowMemory"},         {RemoteSession, "RemoteSession"},
    {ProbeFailed, "ProbeFailed"},
};

Json bitNames(ResultFlags flags) {
    Json names = Json::array();
    for (const BitName& b : BitNames) {
        if (flags & b.bit) names.push_back(b.name);
    }
    return names;
}

std::string hexMask(ResultFlags flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(flags));
    return text;
}

const char* settingsStateName(SettingsFileState state) {
    switch (state) {
        case SettingsFileState::NotLoaded: return "notLoaded";
        case SettingsFileState::Read: return "read";
        case SettingsFileState::Missing: return "missing";
        case SettingsFileState::WrongVersion: return "wrongVersion";
        case SettingsFileState::Unreadable: return "unreadable";
    }
    return "unreadable";
}

// The settings' values in file order, under the policy's own member names.
Json settingsPart(const SettingsSnapshot& s) {
    const Policy& p = s.values;
    const std::pair<const char*, Json> values[SettingsKeyCount] = {
        {"version", p.version},
        {"allowGlNvidia", p.allowGlNvidia},
        {"allowGlAmd", p.allowGlAmd},
        {"allowGlIntel", p.allowGlIntel},
        {"allowVkNvidia", p.allowVkNvidia},
        {"allowVkAmd", p.allowVkAmd},
        {"allowVkIntel", p.allowVkIntel},
        {"glNvDriverDate", p.glNvDriverDate},
        {"glAmdDriverDate", p.glAmdDriverDate},
        {"glIntelDriverDate", p.glIntelDriverDate},
        {"vkNvDriverDate", p.vkNvDriverDate},
        {"vkAmdDriverDate", p.vkAmdDriverDate},
        {"vkIntelDriverDate", p.vkIntelDriverDate},
    };
    Json out = Json::object();
    out["file"] = {{"path", wideToUtf8(s.path)}, {"state", settingsStateName(s.state)}};
    Json list = Json::object();
    for (int i = 0; i < SettingsKeyCount; ++i) {
        Json source = nullptr;
        if (s.fromFile[i]) source = *s.fromFile[i] ? "file" : "default";
        list[values[i].first] = {
            {"key", wideToUtf8(SettingsKeyTable[i].key)}, {"value", values[i].second}, {"source", source}};
    }
    out["values"] = std::move(list);
    return out;
}

// A report text as its lines, without empty ones and without the line ends.
Json reportLines(const std::wstring& text) {
    Json lines = Json::array();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring_view line(text.data() + start, end - start);
        while (!line.empty() && line.back() == L' ') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(wideToUtf8(line));
        start = end + 1;
    }
    return lines;
}

Json glString(const GlString& s) {
    if (!s.read || !s.text) return nullptr;
    return *s.text;
}

Json versionParts(std::uint32_t raw, const std::string& text) { return {{"raw", raw}, {"text", text}}; }

std::string standardVersionText(std::uint32_t v) {
    return std::to_string(v >> 22 & 0x7F) + "." + std::to_string(v >> 12 & 0x3FF) + "." + std::to_string(v & 0xFFF);
}

// The driver version as the vendor numbers it: NVIDIA 10.8.8.6 bits, Intel's Windows drivers
// 18.14 bits, everything else the Vulkan form.
std::string driverVersionText(std::uint32_t vendorId, std::uint32_t v) {
    if (vendorId == 0x10DE) {
        return std::to_string(v >> 22) + "." + std::to_string(v >> 14 & 0xFF) + "." + std::to_string(v >> 6 & 0xFF) +
               "." + std::to_string(v & 0x3F);
    }
#ifdef _WIN32
    if (vendorId == 0x8086) return std::to_string(v >> 14) + "." + std::to_string(v & 0x3FFF);
#endif
    return standardVersionText(v);
}

const char* deviceTypeName(std::uint32_t type) {
    switch (type) {
        case 0: return "other";
        case 1: return "integratedGpu";
        case 2: return "discreteGpu";
        case 3: return "virtualGpu";
        case 4: return "cpu";
    }
    return nullptr;
}

Json indexOrNull(const std::optional<std::size_t>& index) {
    if (!index) return nullptr;
    return *index;
}

Json probeFailures(const KeptStages& k) {
    Json list = Json::array();
    const auto add = [&list](bool ran, const ProbeEnd& end, const char* stage) {
        if (ran && end.abnormal) list.push_back({{"stage", stage}, {"cause", wideToUtf8(end.cause)}});
    };
    add(k.inventoryRan, k.inventory.end, "inventory");
    add(k.openGlRan, k.openGl.end, "opengl");
    add(k.vulkanRan, k.vulkan.end, "vulkan");
    return list;
}

Json inventoryPart(const KeptStages& k) {
    if (!k.inventoryRan) return nullptr;
    const InventoryRecord& r = k.inventory.record;
    return {{"failure", fieldToJson(r.failure)},
            {"delivered", r.delivered},
            {"messages", reportLines(k.inventoryLines)}};
}

Json openGlPart(const KeptStages& k, const std::vector<AdapterInfo>& adapters) {
    if (!k.openGlRan) return nullptr;
    const GlRecord& r = k.openGl.record;
    const GlVerdict& v = k.glVerdict;
    Json gl = Json::object();
    gl["failure"] = fieldToJson(r.failure);
    gl["complete"] = r.complete;
    gl["vendor"] = glString(r.vendor);
    gl["renderer"] = glString(r.renderer);
    gl["version"] = glString(r.version);
    gl["shadingLanguage"] = glString(r.shadingLanguage);
    gl["vendorCode"] = static_cast<std::uint32_t>(v.vendor);
    gl["device"] = r.deviceRead ? recordToJson(r.device) : Json(nullptr);
    std::optional<std::size_t> adapter;
    if (v.vendor != GpuVendor::Unknown) {
        if (const AdapterInfo* a = findGlAdapter(adapters, r, v.vendor)) {
            adapter = static_cast<std::size_t>(a - adapters.data());
        }
    }
    gl["adapter"] = indexOrNull(adapter);
    gl["adapterChoice"] = nullptr;
    gl["checks"] = Json::array();
    addOpenGlChecks(gl, v);
    gl["bits"] = bitNames(v.bits);
    return gl;
}

Json vulkanDevice(const VulkanDeviceRecord& d, std::size_t index, const VulkanVerdict& v) {
    Json device = Json::object();
    device["name"] = nameText(d.deviceName);
    device["vendorId"] = d.vendorId;
    device["deviceId"] = d.deviceId;
    if (const char* type = deviceTypeName(d.deviceType)) {
        device["type"] = type;
    } else {
        device["type"] = d.deviceType;
    }
    device["apiVersion"] = versionParts(d.apiVersion, standardVersionText(d.apiVersion));
    device["driverVersion"] = versionParts(d.driverVersion, driverVersionText(d.vendorId, d.driverVersion));
    device["luid"] = d.deviceLuidValid ? Json(hexBytes(d.deviceLuid.data(), d.deviceLuid.size())) : Json(nullptr);
    device["uuid"] = hexBytes(d.deviceUuid.data(), d.deviceUuid.size());
    if (d.pciBusInfoRead) {
        device["pciAddress"] = recordToJson(PciAddress{d.pciDomain, d.pciBus, d.pciDevice, d.pciFunction});
    } else {
        device["pciAddress"] = nullptr;
    }
    device["adapter"] = index < v.deviceAdapters.size() ? indexOrNull(v.deviceAdapters[index]) : Json(nullptr);
    Json heaps = Json::array();
    for (std::uint32_t i = 0; i < d.memoryHeapCount && i < d.memoryHeaps.size(); ++i) {
        heaps.push_back(recordToJson(d.memoryHeaps[i]));
    }
    device["memoryHeaps"] = std::move(heaps);
    device["checks"] = Json::array();
    device["decisive"] = nullptr;
    device["driverCheck"] = nullptr;
    device["memoryCheck"] = nullptr;
    device["verdict"] = nullptr;
    addVulkanDeviceChecks(device, index, d, v);
    return device;
}

Json vulkanPart(const KeptStages& k) {
    if (!k.vulkanRan) return nullptr;
    const VulkanRecord& r = k.vulkan.record;
    Json vk = Json::object();
    vk["step"] = fieldToJson(r.step);
    vk["complete"] = r.complete;
    vk["loader"] = fieldToJson(r.loader);
    Json extensions = Json::array();
    for (const std::string& name : r.instanceExtensions) {
        if (!name.empty()) extensions.push_back(name);
    }
    vk["instanceExtensions"] = std::move(extensions);
    vk["instance"] = r.step >= VulkanStep::Instance
                         ? Json{{"result", r.createResult}, {"handleNull", r.instanceNull}}
                         : Json(nullptr);
    vk["deviceCount"] = r.step >= VulkanStep::Enumerated ? Json(r.deviceCount) : Json(nullptr);
    Json devices = Json::array();
    for (std::size_t i = 0; i < r.devices.size(); ++i) devices.push_back(vulkanDevice(r.devices[i], i, k.vulkanVerdict));
    vk["devices"] = std::move(devices);
    vk["bits"] = bitNames(k.vulkanVerdict.bits);
    return vk;
}

}  // namespace

void addOpenGlChecks(Json& opengl, const GlVerdict& verdict) {
    // The OpenGL verdict does not carry its checks as data yet: "checks" stays empty and
    // "adapterChoice" null.
    (void)opengl;
    (void)verdict;
}

void addVulkanDeviceChecks(Json& device, std::size_t deviceIndex, const VulkanDeviceRecord& record,
                           const VulkanVerdict& verdict) {
    // The Vulkan verdict does not carry its per-device checks as data yet: "checks" stays
    // empty and the decisions null.
    (void)device;
    (void)deviceIndex;
    (void)record;
    (void)verdict;
}

SettingsSnapshot snapshotSettings(const DiagSettings& settings) {
    SettingsSnapshot s;
    s.state = settings.fileState();
    s.path = settings.path();
    s.values = settings;
    // Every value is the default unless the file was read with the right version; which key
    // of a read file gave its value the store does not say.
    if (s.state != SettingsFileState::Read) s.fromFile.fill(false);
    return s;
}

Json buildRunDocument(const RunDocumentInput& in) {
    Json doc = Json::object();
    doc["schema"] = RunDocumentSchema;
    doc["program"] = {{"name", "tervask"}, {"version", TERVASK_VERSION_TEXT}, {"reportVersion", "5.0"}};
    doc["computer"] = wideToUtf8(in.computer);
    doc["startedAt"] = in.startedAt;
    doc["durationMs"] = in.durationMs;
    doc["os"] = {{"name", osName()}, {"version", osVersionText()}};
    doc["remoteSession"] = in.remoteSession;
    doc["result"] = {{"mask", in.flags},
                     {"maskHex", hexMask(in.flags)},
                     {"bits", bitNames(in.flags)},
                     {"supported", (in.flags & SupportedMask) != 0},
                     {"probeFailures", probeFailures(in.stages)}};
    doc["settings"] = settingsPart(in.settings);
    doc["inventory"] = inventoryPart(in.stages);
    Json adapters = Json::array();
    for (const AdapterInfo& a : in.adapters) adapters.push_back(recordToJson(a));
    doc["adapters"] = std::move(adapters);
    doc["opengl"] = openGlPart(in.stages, in.adapters);
    doc["vulkan"] = vulkanPart(in.stages);
    return doc;
}

bool asksForJsonLine(const std::vector<std::wstring>& arguments) {
    return arguments.size() == 2 && arguments[1] == L"--json";
}

std::wstring documentFileName(const std::wstring& reportFileName) {
    std::wstring name = reportFileName;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".txt") == 0) name.resize(name.size() - 4);
    return name + L".json";
}
