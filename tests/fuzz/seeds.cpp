// Writes the seed corpora of the fuzz targets into <folder>/<target>/: a few whole and cut
// records as workers send them, settings files of the shapes users keep, and a PCI ID
// database excerpt with build stamps. Run by hand when a record's encoding changes:
//
//   build/fuzz/fuzz_seeds tests/fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/probe_process.h"
#include "common/wire.h"
#include "opengl/opengl_record.h"
#include "vulkan/vulkan_record.h"
#include "../support/vulkan_records.h"

namespace fs = std::filesystem;

namespace {

// main sets this once, before any seed function runs; seed() builds every path from it.
fs::path root;

// Existing folders are left in place and a file of the same name is replaced, so running the tool
// again refreshes the corpus. A file whose seed call was renamed or removed stays behind.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    // Binary mode keeps \r\n, NUL and encoded record bytes exactly as given. The stream is a
    // temporary, so the file is closed when the statement ends.
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}

// The two scene bytes of the record targets, then the bytes.
std::string scene(std::uint8_t policy, std::uint8_t view, const std::string& bytes) {
    // The braces pick the character-list constructor, which keeps a zero byte: scene(0xff, 0x00,
    // b) is FF 00 and then b. In probe_stream the low bit of the policy byte also chooses the
    // decoder, odd for Vulkan and even for OpenGL.
    return std::string{static_cast<char>(policy), static_cast<char>(view)} + bytes;
}

std::string encoded(const GlRecord& r) {
    // A fresh writer for each record, so the bytes hold that record alone. No frame is added here;
    // the stream seeds wrap the result in frameMessage.
    WireWriter out;
    encodeGlRecord(r, out);
    return out.bytes();
}

std::string encoded(const VulkanRecord& r) {
    WireWriter out;
    encodeVulkanRecord(r, out);
    return out.bytes();
}

GlRecord glRecord(const char* vendor, const char* renderer, const char* version) {
    GlRecord r;
    r.vendor = {true, vendor};
    r.renderer = {true, renderer};
    r.version = {true, version};
    // The same text for every vendor, so the Mesa record carries it too.
    r.shadingLanguage = {true, "4.60 NVIDIA"};
    r.complete = true;
    return r;
}

void openGlSeeds() {
    const GlRecord nvidia = glRecord("NVIDIA Corporation", "NVIDIA GeForce RTX 4060/PCIe/SSE2", "4.6.0 NVIDIA 550.54.14");
    const GlRecord mesa = glRecord("Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6");
    GlRecord failed;
    failed.failure = GlFailure::Context;
    failed.complete = true;
    // The shape of a record sent before the worker was done: the earlier strings are there, the
    // shading language is back to its default and complete is false.
    GlRecord cut = nvidia;
    cut.complete = false;
    cut.shadingLanguage = {};
    GlRecord nulls;
    // The flag is set but there is no text, unlike a default field, which was never filled in.
    nulls.vendor = {true, std::nullopt};
    nulls.renderer = {true, std::nullopt};
    nulls.complete = true;
    seed("gl_record", "nvidia", scene(0x7f, 0x09, encoded(nvidia)));
    seed("gl_record", "mesa", scene(0xff, 0x00, encoded(mesa)));
    seed("gl_record", "context_failed", scene(0x3f, 0x00, encoded(failed)));
    seed("gl_record", "cut_short", scene(0x7f, 0x08, encoded(cut)));
    seed("gl_record", "null_strings", scene(0xc7, 0x00, encoded(nulls)));

    // The stream of one worker: each step's whole record, framed, the last one cut.
    std::string stream = frameMessage(encoded(cut)) + frameMessage(encoded(nvidia));
    // The policy byte 0x7e is even, so the target decodes OpenGL. The last whole message here is
    // the complete nvidia record.
    seed("probe_stream", "opengl", scene(0x7e, 0x09, stream));
    // Seven bytes off the end leave the second frame short, so the reader has to fall back to the
    // first message, the incomplete record.
    seed("probe_stream", "opengl_cut", scene(0x7e, 0x09, stream.substr(0, stream.size() - 7)));
}

void vulkanSeeds() {
    const VulkanRecord three = recordWith({goodDevice(), goodDevice(0x1002, "AMD Radeon RX 6800 XT", 0x8000D7),
                                           goodDevice(0x8086, "Intel(R) Iris(R) Xe Graphics", 0x1800000)});
    VulkanRecord lowMemory = recordWith({withHeaps(goodDevice(), {{256 * MiB, 0}, {2048 * MiB, 1}})});
    VulkanRecord cut = three;
    cut.complete = false;
    // One device of three remains, as if the worker had stopped while it went through the list.
    cut.devices.resize(1);
    VulkanRecord noLoader;
    noLoader.complete = true;
    VulkanRecord noDevices = recordWith({});
    noDevices.deviceCountResult = -3;
    seed("vulkan_record", "three_devices", scene(0xff, 0x01, encoded(three)));
    seed("vulkan_record", "low_memory", scene(0x7f, 0x11, encoded(lowMemory)));
    seed("vulkan_record", "cut_short", scene(0x7f, 0x01, encoded(cut)));
    seed("vulkan_record", "no_loader", scene(0x3f, 0x00, encoded(noLoader)));
    seed("vulkan_record", "enumeration_failed", scene(0x3f, 0x20, encoded(noDevices)));

    std::string stream;
    VulkanRecord growing;
    // One message per step, each a fresh copy of the full record cut back to what that step would
    // know; devices appear only from Enumerated on. The complete record follows as the fifth
    // message.
    for (VulkanStep step : {VulkanStep::Bound, VulkanStep::Extensions, VulkanStep::Instance, VulkanStep::Enumerated}) {
        growing = three;
        growing.complete = false;
        growing.step = step;
        if (step != VulkanStep::Enumerated) growing.devices.clear();
        stream += frameMessage(encoded(growing));
    }
    stream += frameMessage(encoded(three));
    // 0x3f is odd, which makes the target decode Vulkan.
    seed("probe_stream", "vulkan", scene(0x3f, 0x01, stream));
    seed("probe_stream", "vulkan_cut", scene(0x3f, 0x01, stream.substr(0, stream.size() - 300)));
}

std::string utf16le(const std::string& ascii) {
    // The byte order mark comes first, then each character with a zero high byte: "[t" becomes FF
    // FE 5B 00 74 00. This holds for ASCII input only.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void settingsSeeds() {
    const std::string defaults =
        "[tervask]\nversion=3\nAllow GL NVIDIA=1\nAllow GL AMD=1\nAllow GL Intel=0\nAllow VK NVIDIA=1\n"
        "Allow VK AMD=1\nAllow VK Intel=0\nGL NV driver date=20211026\nGL AMD driver date=20211203\n"
        "GL Intel driver date=20210820\nVK NV driver date=20220210\nVK AMD driver date=20220428\n"
        "VK Intel driver date=20220601\n";
    seed("ini_document", "defaults", defaults);
    // Mixes what hand editing leaves: a foreign section, other letter case, indentation, quotes, a
    // key given twice and the section opened a second time.
    seed("ini_document", "kept_by_a_user",
         "; lab machines\r\n[Other]\r\nkey = \"quoted value\"\r\n\r\n[TERVASK]\r\n  allow gl intel = '1'  \r\n"
         "version=03\r\nversion=2\r\n# note\r\n[tervask]\r\nAllow VK AMD=0\r\n");
    seed("ini_document", "utf16", utf16le("[tervask]\r\nAllow GL Intel=1\r\nGL NV driver date=2022-01-01"));
    seed("ini_document", "lone_cr_no_section", "key=value\rother=\r[x\r");
    // The hex escape ends at '[' because that is no hex digit; a letter from a to f there would be
    // read as part of the last byte. The text stops right after '=', with no value and no line
    // end.
    seed("ini_document", "bom_last_line_open", "\xEF\xBB\xBF[tervask]\nAllow VK Intel=");
}

void rulesSeeds() {
    // Both rules have the id "a"; the rest varies the conditions, with an open-ended version range
    // and an upper-case 0X prefix.
    seed("rules", "duplicate_id",
         R"({"schema": "tervask-rules/1", "rules": [{"id": "a", "api": "vulkan", "action": "reject", )"
         R"("driverUpdateHelps": false, "vendor": "amd", "deviceIds": ["0X1"], "driverVersion": {"to": "2.0.279"}, )"
         R"("driverDate": {"from": 20220101, "to": 20221231}, "name": "Radeon", "reason": "r", "advice": "a"}, )"
         R"({"id": "a", "api": "opengl", "action": "warn", "os": "linux", "reason": "r"}]})");
    // 3E927 is well-formed JSON but far above the largest double, about 1.8E308.
    seed("rules", "number_out_of_range",
         R"({"schema": "tervask-rules/1", "rules": [{"id": "a", "api": "opengl", "action": "warn", )"
         R"("driverDate": {"from": 3E927}, "reason": "r"}]})");
    // The example file (examples/rules/tervask.rules.json) is committed beside it as "example".
}

void pciSeeds() {
    // Besides plain entries the excerpt has a subsystem line (two tabs), a vendor block with \r\n
    // ends, and a class section whose indented line looks like a device line.
    const std::string ids =
        "# excerpt\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
        "\t\t1da2 e445  Sapphire NITRO+ RX 6800 XT\n10de  NVIDIA Corporation\n\t28e0  AD107M [GeForce RTX 4060 Max-Q / Mobile]\n"
        "8086  Intel Corporation\r\n\ta7a0  Raptor Lake-P [Iris Xe Graphics]\r\n\nC 03  Display controller\n\t00  VGA compatible controller\n";
    // Low byte first, as the target reads them: 0x10de and 0x28e0 give DE 10 E0 28.
    auto ids4 = [](std::uint16_t vendor, std::uint16_t device) {
        return std::string{static_cast<char>(vendor & 0xFF), static_cast<char>(vendor >> 8),
                           static_cast<char>(device & 0xFF), static_cast<char>(device >> 8)};
    };
    seed("pci_ids", "nvidia", ids4(0x10de, 0x28e0) + ids);
    seed("pci_ids", "intel_crlf", ids4(0x8086, 0xa7a0) + ids);
    // The vendor is in the excerpt but the device is not, so the name has to be made without a
    // device line.
    seed("pci_ids", "unknown_device", ids4(0x1002, 0x1234) + ids);
    // The rest of this seed and the next is a kernel build stamp, one with a yyyy-mm-dd date and
    // one with month name, day and year apart.
    seed("pci_ids", "debian_kernel", ids4(0x1234, 0x5678) + "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n");
    seed("pci_ids", "other_kernel", ids4(0x1234, 0x5678) + "#48-Ubuntu SMP PREEMPT_DYNAMIC Fri Sep 27 14:04:52 UTC 2024\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Must come before the seed calls, which can run in any order: where two of them share the
    // probe_stream folder, they use different file names.
    root = argv[1];
    openGlSeeds();
    vulkanSeeds();
    settingsSeeds();
    pciSeeds();
    rulesSeeds();
    return 0;
}
