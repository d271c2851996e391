#include "app/run_document.h"

#include <cstdio>

#include "common/adapter.h"
#include "common/system.h"
#include "common/text.h"
#include "version.h"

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

// The settings' values in file order, each under the name of the policy member it fills.
Json settingsPart(const SettingsSnapshot& s) {
    Json out = Json::object();
    out["file"] = {{"path", wideToUtf8(s.path)}, {"state", nameOf(s.state)}};
    Json list = Json::object();
    for (const SettingsKey& entry : SettingsKeyTable) {
        const std::size_t i = keyIndex(entry);
        Json value = entry.flag != nullptr ? Json(s.values.*entry.flag) : Json(s.values.*entry.number);
        list[entry.member] = {{"key", wideToUtf8(entry.key)},
                              {"value", std::move(value)},
                              {"source", nameOf(s.sources[i])}};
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

Json checkValue(const CheckValue& v) {
    switch (v.kind) {
        case CheckValue::Kind::Number: return v.number;
        case CheckValue::Kind::Text: return v.text;
        case CheckValue::Kind::None: break;
    }
    return nullptr;
}

// The stages whose probe did not end normally, in the run's order.
Json probeFailures(const RunRecord& run) {
    Json list = Json::array();
    const auto add = [&list](const char* stage, const ProbeEnd& end) {
        if (end.abnormal()) list.push_back({{"stage", stage}, {"cause", wideToUtf8(end.cause())}});
    };
    add("inventory", run.inventory.end);
    add("opengl", run.openGl.end);
    add("vulkan", run.vulkan.end);
    return list;
}

// One check as the document gives it: {check, passed, detail}, the detail holding the values
// compared and, where the check has them, the memory grade, the adapter and the rule that
// chose it, and for a driverRule check the rules file's rule that matched.
template <typename Id>
Json checkToJson(const Check<Id>& c) {
    Json detail = Json::object();
    detail["actual"] = checkValue(c.actual);
    detail["required"] = checkValue(c.required);
    if (c.grade) detail["grade"] = nameOf(*c.grade);
    if (c.adapter) {
        detail["adapter"] = *c.adapter;
        detail["adapterChoice"] = nameOf(c.adapterChoice);
    }
    if (c.rule) {
        detail["rule"] = {{"id", c.rule->id},
                          {"action", nameOf(c.rule->action)},
                          {"reason", c.rule->reason},
                          {"advice", c.rule->advice.empty() ? Json(nullptr) : Json(c.rule->advice)}};
    }
    return {{"check", nameOf(c.id)}, {"passed", c.passed}, {"detail", std::move(detail)}};
}

template <typename Id>
Json checksOf(const std::vector<Check<Id>>& checks) {
    Json list = Json::array();
    for (const Check<Id>& c : checks) list.push_back(checkToJson(c));
    return list;
}

Json inventoryPart(const RunRecord& run) {
    const StageRun<InventoryRecord, InventoryVerdict>& stage = run.inventory;
    if (!stage.ran) return nullptr;
    const InventoryRecord& r = stage.record;
    return {{"failure", fieldToJson(r.failure)},
            {"delivered", r.delivered},
            {"checks", checksOf(stage.verdict.checks)},
            {"messages", stage.end.abnormal() ? Json::array() : reportLines(renderInventory(r, stage.verdict).text())}};
}

Json openGlPart(const RunRecord& run) {
    const StageRun<GlRecord, GlVerdict>& stage = run.openGl;
    if (!stage.ran) return nullptr;
    const GlRecord& r = stage.record;
    const GlVerdict& v = stage.verdict;
    Json gl = Json::object();
    gl["failure"] = fieldToJson(r.failure);
    gl["complete"] = r.complete;
    gl["vendor"] = glString(r.vendor);
    gl["renderer"] = glString(r.renderer);
    gl["version"] = glString(r.version);
    gl["shadingLanguage"] = glString(r.shadingLanguage);
    gl["vendorCode"] = static_cast<std::uint32_t>(v.vendor);
    gl["vendorName"] = nameOf(v.vendor);
    gl["device"] = r.deviceRead ? recordToJson(r.device) : Json(nullptr);
    // The adapter the checks judged: the memory check names it and the rule that chose it.
    const Check<GlCheck>* memory = findCheck(v.checks, GlCheck::Memory);
    gl["adapter"] = memory != nullptr ? indexOrNull(memory->adapter) : Json(nullptr);
    gl["adapterChoice"] = memory != nullptr && memory->adapter ? Json(nameOf(memory->adapterChoice))
                                                               : Json(nullptr);
    gl["checks"] = checksOf(v.checks);
    gl["bits"] = bitNames(v.bits);
    return gl;
}

// A device of the record with its verdict (the judge gives every device of the record one).
Json vulkanDevice(const VulkanDeviceRecord& d, const DeviceVerdict& dv) {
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
    Json heaps = Json::array();
    for (std::uint32_t i = 0; i < d.memoryHeapCount && i < d.memoryHeaps.size(); ++i) {
        heaps.push_back(recordToJson(d.memoryHeaps[i]));
    }
    device["memoryHeaps"] = std::move(heaps);

    device["adapter"] = indexOrNull(dv.adapter);
    device["adapterChoice"] = dv.adapter ? Json(nameOf(dv.adapterChoice)) : Json(nullptr);
    device["checks"] = checksOf(dv.checks);
    device["decisive"] = dv.decisive ? Json(nameOf(*dv.decisive)) : Json(nullptr);
    const Check<DeviceCheck>* driver = findCheck(dv.checks, DeviceCheck::Driver);
    device["driverCheck"] = driver != nullptr ? checkToJson(*driver) : Json(nullptr);
    const Check<DeviceCheck>* memory = findCheck(dv.checks, DeviceCheck::Memory);
    if (memory != nullptr) {
        Json m = checkToJson(*memory);
        m["heap"] = indexOrNull(dv.memoryHeap);
        device["memoryCheck"] = std::move(m);
    } else {
        device["memoryCheck"] = nullptr;
    }
    device["verdict"] = {{"vendor", nameOf(dv.vendor)},
                         {"capable", dv.capable},
                         {"memory", nameOf(dv.memory)},
                         {"allowed", dv.allowed},
                         {"supported", dv.supported},
                         {"driverUpdate", dv.driverUpdate}};
    return device;
}

Json vulkanPart(const RunRecord& run) {
    const StageRun<VulkanRecord, VulkanVerdict>& stage = run.vulkan;
    if (!stage.ran) return nullptr;
    const VulkanRecord& r = stage.record;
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
    vk["checks"] = checksOf(stage.verdict.checks);
    Json devices = Json::array();
    for (std::size_t i = 0; i < r.devices.size(); ++i) {
        devices.push_back(vulkanDevice(r.devices[i], stage.verdict.devices[i]));
    }
    vk["devices"] = std::move(devices);
    vk["bits"] = bitNames(stage.verdict.bits);
    return vk;
}

}  // namespace

SettingsSnapshot snapshotSettings(const DiagSettings& settings) {
    SettingsSnapshot s;
    s.state = settings.fileState();
    s.path = settings.path();
    s.values = settings.policy();
    for (const SettingsKey& entry : SettingsKeyTable) s.sources[keyIndex(entry)] = settings.sourceOf(entry);
    return s;
}

Json buildRunDocument(const RunDocumentInput& in) {
    const RunRecord& run = *in.run;
    Json doc = Json::object();
    doc["schema"] = RunDocumentSchema;
    doc["program"] = {{"name", "tervask"}, {"version", TERVASK_VERSION_TEXT}, {"reportVersion", "5.0"}};
    doc["computer"] = wideToUtf8(in.computer);
    doc["startedAt"] = in.startedAt;
    doc["durationMs"] = in.durationMs;
    doc["os"] = {{"name", osName()}, {"version", osVersionText()}};
    doc["remoteSession"] = run.remoteSession;
    doc["result"] = {{"mask", run.mask},
                     {"maskHex", hexMask(run.mask)},
                     {"bits", bitNames(run.mask)},
                     {"supported", (run.mask & SupportedMask) != 0},
                     {"probeFailures", probeFailures(run)}};
    doc["settings"] = settingsPart(in.settings);
    // Only a run that found a rules file says so.
    if (in.rules != nullptr && in.rules->state != RulesFile::State::Absent) {
        doc["rules"] = {{"path", wideToUtf8(in.rules->path)},
                        {"state", nameOf(in.rules->state)},
                        {"cause", in.rules->cause.empty() ? Json(nullptr) : Json(in.rules->cause)},
                        {"count", in.rules->rules->size()}};
    }
    doc["inventory"] = inventoryPart(run);
    Json adapters = Json::array();
    for (const AdapterInfo& a : run.facts.adapters) adapters.push_back(recordToJson(a));
    doc["adapters"] = std::move(adapters);
    doc["opengl"] = openGlPart(run);
    doc["vulkan"] = vulkanPart(run);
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
