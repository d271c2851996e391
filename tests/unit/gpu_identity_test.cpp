// Which adapter a driver runs on: the identity helpers, the OpenGL adapter rule, the tie of
// each Vulkan device to an adapter, the OpenGL collector's device query and the encodings
// that carry the identities from a probe process.

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "default_policy.h"
#include "common/device_identity.h"
#include "common/wire.h"
#include "opengl/opengl_judge.h"
#include "opengl/opengl_collect.h"
#include "judged.h"
#include "opengl_fake.h"
#include "vulkan/vulkan_judge.h"

namespace {

// LuidA and LuidB belong to the adapters built below; LuidElsewhere belongs to none of them, so a
// lookup by it must fall through to the next kind of identity.
constexpr AdapterLuid LuidA = {0x11, 0x22, 0, 0, 0, 0, 0, 0};
constexpr AdapterLuid LuidB = {0x33, 0x44, 0, 0, 0, 0, 0, 0};
constexpr AdapterLuid LuidElsewhere = {0x55, 0, 0, 0, 0, 0, 0, 0};

// value() throws on a text that doesn't parse, so a mistyped address fails the test instead of
// passing as "no address".
PciAddress pci(const char* text) { return parsePciAddress(text).value(); }

// With 0 for both IDs, the identity can match these adapters only through its address or LUID.
DeviceIdentity identity(std::uint32_t vendor, std::uint32_t device, std::optional<PciAddress> address = std::nullopt,
                        std::optional<AdapterLuid> luid = std::nullopt) {
    DeviceIdentity id;
    id.pciVendorId = vendor;
    id.pciDeviceId = device;
    id.pciAddress = address;
    id.luid = luid;
    return id;
}

AdapterInfo adapter(GpuVendor vendor, const wchar_t* caption, std::uint32_t memoryMb, const DeviceIdentity& id) {
    AdapterInfo info;
    info.vendor = vendor;
    // wcsncpy writes no terminator when the caption fills the whole count, so such a caption would
    // rely on the last element being zero already.
    std::wcsncpy(info.caption, caption, NameCapacity - 1);
    info.memoryMb = memoryMb;
    // Late enough for the Radeon driver-date check to pass, so the verdicts below turn on identity
    // and memory.
    info.driverDate = 20240301;
    info.driverVersion[0] = 31;
    // Lower case with four hex digits per ID, as the report prints it: 0x1002 and 0x73BF give
    // "pci\ven_1002&dev_73bf".
    std::swprintf(info.pnpDeviceId, NameCapacity, L"pci\\ven_%04x&dev_%04x", id.pciVendorId, id.pciDeviceId);
    info.identity = id;
    return info;
}

// An AMD desktop processor's integrated Radeon, first in the list, and a Radeon card beside it.
AdapterInfo integratedRadeon() {
    // 512 MB is under the judge's 2 GB limit, so judging this adapter ends in LowMemory and a
    // choice between the two Radeons shows in the result bits.
    return adapter(GpuVendor::Amd, L"amd radeon(tm) graphics", 512, identity(0x1002, 0x164E, pci("0000:0a:00.0"), LuidA));
}
// Two calls with different addresses give cards with the same IDs, caption and LUID, which only
// the PCI address can tell apart.
AdapterInfo discreteRadeon(const char* address = "0000:0c:00.0", std::uint32_t memoryMb = 4095) {
    return adapter(GpuVendor::Amd, L"amd radeon rx 6800 xt", memoryMb, identity(0x1002, 0x73BF, pci(address), LuidB));
}

// A complete record with every string read. deviceRead is set even for an empty identity: the
// query was made but named no device.
GlRecord glRecord(const DeviceIdentity& device, const char* renderer) {
    GlRecord r;
    r.vendor = {true, "ATI Technologies Inc."};
    r.renderer = {true, renderer};
    r.version = {true, "4.6.0 Core Profile Context 23.11.1"};
    r.shadingLanguage = {true, "4.60"};
    r.deviceRead = true;
    r.device = device;
    r.complete = true;
    return r;
}

TEST(DeviceIdentityText, PciAddressesPnpIdsAndFoldedNames) {
    EXPECT_EQ(parsePciAddress("0000:01:00.0"), (PciAddress{0, 1, 0, 0}));
    // The parts are hexadecimal and the domain may exceed four digits: "10001:c1:1f.7" has domain
    // 0x10001, bus 0xC1, device 0x1F and function 7.
    EXPECT_EQ(parsePciAddress("10001:c1:1f.7"), (PciAddress{0x10001, 0xC1, 0x1F, 7}));
    // Device 0x20 and function 8 are one past their largest values, 0x1F and 7; a trailing blank
    // is refused too, so the whole text has to match.
    for (const char* bad : {"", "01:00.0", "0000:01:00", "0000:01:20.0", "0000:01:00.8", "0000:01:00.0 ", "card0"}) {
        EXPECT_FALSE(parsePciAddress(bad)) << bad;
    }

    DeviceIdentity id;
    readPnpIds(L"pci\\ven_10de&dev_28e0&subsys_0bff1028&rev_a1\\4&2f3e1c&0&0008", id);
    // The whole identity is compared, so the revision and the instance part must leave no trace,
    // and neither an address nor a LUID may appear.
    DeviceIdentity want = identity(0x10DE, 0x28E0);
    want.pciSubsystemId = 0x0BFF1028;
    EXPECT_EQ(id, want);
    DeviceIdentity none;
    readPnpIds(L"root\\basicdisplay\\0000", none);
    EXPECT_EQ(none, DeviceIdentity{});

    struct Fold {
        const wchar_t* renderer;
        const wchar_t* caption;
        bool same;
    };
    // Both texts are folded before they are compared. Letter case, the "/PCIe/SSE2" tail and the
    // U+2122 sign make no difference, but "Ti" does, as it names another card.
    const Fold folds[] = {
        {L"NVIDIA GeForce RTX 3060/PCIe/SSE2", L"nvidia geforce rtx 3060", true},
        {L"AMD Radeon(TM) Graphics", L"amd radeon(tm) graphics", true},
        {L"Intel(R) UHD Graphics 630", L"intel(r) uhd graphics 630", true},
        {L"AMD Radeon\u2122 RX 6800 XT", L"amd radeon rx 6800 xt", true},
        {L"AMD Radeon RX 6800/6800 XT", L"amd radeon rx 6800", false},  // a slash inside the name stays
        {L"NVIDIA GeForce RTX 3060 Ti/PCIe/SSE2", L"nvidia geforce rtx 3060", false},
    };
    for (const Fold& f : folds) EXPECT_EQ(foldDeviceName(f.renderer) == foldDeviceName(f.caption), f.same) << f.renderer;
}

// The OpenGL adapter of an integrated and a discrete adapter of one vendor: each identity
// kind decides, and nothing deciding leaves the first of the vendor.
TEST(OpenGlAdapter, IdentityNamesTheAdapterAmongThoseOfTheVendor) {
    struct Case {
        const char* what;
        std::vector<AdapterInfo> adapters;
        DeviceIdentity device;
        const char* renderer;
        std::size_t judged;  // index in 'adapters'
        AdapterChoice rule;  // the rule that chose it
    };
    const std::vector<AdapterInfo> desktop = {integratedRadeon(), discreteRadeon()};
    // IDs and renderer text fit both twins, and a match of more than one adapter decides nothing;
    // only the address singles out the second.
    const std::vector<AdapterInfo> twins = {discreteRadeon("0000:03:00.0", 4095), discreteRadeon("0000:0c:00.0", 2048)};
    // The rows pin the order LUID, PCI address, IDs, renderer text, first of the vendor. In "LUID
    // of the first" the renderer text names adapter 1, yet the LUID wins with 0. With a single
    // adapter of the vendor the identity isn't weighed: the last row names another card and still
    // gets OnlyOfVendor.
    const Case cases[] = {
        {"LUID", desktop, identity(0, 0, std::nullopt, LuidB), "AMD Radeon RX 7900", 1, AdapterChoice::Luid},
        {"LUID of the first", desktop, identity(0, 0, std::nullopt, LuidA), "AMD Radeon RX 6800 XT", 0,
         AdapterChoice::Luid},
        {"PCI address", desktop, identity(0, 0, pci("0000:0c:00.0")), "renderer", 1, AdapterChoice::PciAddress},
        {"LUID unknown to the inventory, then PCI address", desktop,
         identity(0, 0, pci("0000:0c:00.0"), LuidElsewhere), "renderer", 1, AdapterChoice::PciAddress},
        {"vendor and device IDs", desktop, identity(0x1002, 0x73BF), "renderer", 1, AdapterChoice::PciIds},
        {"renderer text", desktop, DeviceIdentity{}, "AMD Radeon RX 6800 XT", 1, AdapterChoice::RendererName},
        {"nothing decides", desktop, DeviceIdentity{}, "AMD Radeon RX 7900 XTX", 0, AdapterChoice::FirstOfVendor},
        {"an address of neither", desktop, identity(0, 0, pci("0000:42:00.0")), "renderer", 0,
         AdapterChoice::FirstOfVendor},
        {"identical cards by IDs and name", twins, identity(0x1002, 0x73BF), "AMD Radeon RX 6800 XT", 0,
         AdapterChoice::FirstOfVendor},
        {"identical cards by PCI address", twins, identity(0x1002, 0x73BF, pci("0000:0c:00.0")), "renderer", 1,
         AdapterChoice::PciAddress},
        {"one adapter of the vendor", {integratedRadeon()}, identity(0x1002, 0x73BF, pci("0000:0c:00.0"), LuidB),
         "AMD Radeon RX 6800 XT", 0, AdapterChoice::OnlyOfVendor},
    };
    for (const Case& c : cases) {
        // The verdict's memory and driver-date checks name the adapter and the rule.
        const GlVerdict verdict = judgeOpenGl(glRecord(c.device, c.renderer), runFacts(c.adapters, defaultPolicy()));
        // The loop below skips a check that is absent, so without this assertion a verdict with no
        // checks at all would pass.
        ASSERT_NE(findCheck(verdict.checks, GlCheck::Memory), nullptr) << c.what;
        for (GlCheck id : {GlCheck::Memory, GlCheck::DriverDate}) {
            const Check<GlCheck>* check = findCheck(verdict.checks, id);
            if (check == nullptr) continue;  // no driver-date check after an Insufficient memory
            EXPECT_EQ(check->adapter, c.judged) << c.what << " " << nameOf(id);
            EXPECT_EQ(check->adapterChoice, c.rule) << c.what << " " << nameOf(id);
        }
    }
}

// The memory gate and the driver-date check both judge the adapter the identity names: the
// 16 GB card, not the 512 MB integrated adapter listed before it.
TEST(OpenGlAdapter, DiscreteCardBesideIntegratedAdapterIsJudged) {
    const std::vector<AdapterInfo> desktop = {integratedRadeon(), discreteRadeon()};
    // The text "renderer" equals no caption, so the IDs alone must lead to index 1.
    const JudgedOpenGl named = judgedOpenGl(glRecord(identity(0x1002, 0x73BF), "renderer"), runFacts(desktop, defaultPolicy()));
    const std::string lines = named.text();
    EXPECT_NE(lines.find("Memory size on amd radeon rx 6800 xt is : 4095 MB or more\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Check amd radeon rx 6800 xt (pci\\ven_1002&dev_73bf) \n"), std::string::npos) << lines;
    EXPECT_EQ(named.verdict.bits, GlAmd);

    // The same adapters and strings without an identity: the choice falls back to index 0, and its
    // 512 MB ends the verdict in LowMemory with no vendor bit.
    const JudgedOpenGl unnamed = judgedOpenGl(glRecord(DeviceIdentity{}, "renderer"), runFacts(desktop, defaultPolicy()));
    EXPECT_NE(unnamed.text().find("Memory size on amd radeon(tm) graphics is : 512 MB\n"
                                                          "Error! The memory is less than 2 GB !\n"),
              std::string::npos);
    EXPECT_EQ(unnamed.verdict.bits, LowMemory);
}

// Only the IDs are set. A test that wants a tie by LUID or address must also set deviceLuidValid
// or pciBusInfoRead, or those fields don't count.
VulkanDeviceRecord vulkanDevice(std::uint32_t vendor, std::uint32_t device) {
    VulkanDeviceRecord d;
    d.vendorId = vendor;
    d.deviceId = device;
    return d;
}

TEST(VulkanDeviceTie, EachDeviceIsTiedByTheSameOrder) {
    const std::vector<AdapterInfo> laptop = {
        adapter(GpuVendor::Intel, L"intel(r) uhd graphics", 1024, identity(0x8086, 0xA7A0, pci("0000:00:02.0"), LuidA)),
        adapter(GpuVendor::Nvidia, L"nvidia geforce rtx 4060 laptop gpu", 4095,
                identity(0x10DE, 0x28E0, pci("0000:01:00.0"), LuidB)),
    };
    struct Case {
        const char* what;
        VulkanDeviceRecord device;
        std::vector<AdapterInfo> adapters;
        std::optional<std::size_t> tied;
    };
    // No adapter here has device ID 0x9999, so only the LUID can tie this device.
    VulkanDeviceRecord byLuid = vulkanDevice(0x10DE, 0x9999);
    byLuid.deviceLuid = LuidB;
    byLuid.deviceLuidValid = true;
    // The IDs are the Intel adapter's but the LUID is the NVIDIA adapter's. Tied to index 0, it
    // shows that LUID bytes without the valid flag are ignored.
    VulkanDeviceRecord luidNotValid = vulkanDevice(0x8086, 0xA7A0);
    luidNotValid.deviceLuid = LuidB;
    // Only the bus is filled in; with the other parts zero the address is 0000:01:00.0, the NVIDIA
    // adapter's.
    VulkanDeviceRecord byAddress = vulkanDevice(0x10DE, 0x9999);
    byAddress.pciBusInfoRead = true;
    byAddress.pciBus = 1;
    VulkanDeviceRecord addressUnread = vulkanDevice(0x10DE, 0x9999);  // bus 0 device 0 means nothing unread
    const std::vector<AdapterInfo> twins = {laptop[1], laptop[1]};
    // Unlike the OpenGL rule, there is no fallback to the first adapter of the vendor: when no key
    // matches, or the IDs fit two adapters, the device stays untied.
    const Case cases[] = {
        {"LUID", byLuid, laptop, 1},
        {"LUID not marked valid: IDs", luidNotValid, laptop, 0},
        {"PCI address", byAddress, laptop, 1},
        {"no address read, unknown IDs", addressUnread, laptop, std::nullopt},
        {"vendor and device IDs", vulkanDevice(0x10DE, 0x28E0), laptop, 1},
        {"software device", vulkanDevice(0x10005, 0), laptop, std::nullopt},
        {"two adapters with the IDs", vulkanDevice(0x10DE, 0x28E0), twins, std::nullopt},
        {"no adapters", vulkanDevice(0x10DE, 0x28E0), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        VulkanRecord record;
        // An Intel device goes first, so the tested one has index 1 and a tie to adapter 0 can't
        // come from mixing up device and adapter positions.
        record.devices = {vulkanDevice(0x8086, 0xA7A0), c.device};
        const VulkanVerdict verdict = judgeVulkan(record, runFacts(c.adapters, defaultPolicy()));
        ASSERT_EQ(verdict.devices.size(), 2u) << c.what;
        EXPECT_EQ(verdict.devices[1].adapter, c.tied) << c.what;
    }
}

TEST(OpenGlDeviceQuery, AskedOnceWhileCurrentAndPlaceholdersDropped) {
    // The vendor and device IDs count only as a pair: 0x10DE beside 0 or 0xFFFF comes back as no
    // identity at all.
    struct Case {
        const char* what;
        DeviceIdentity answers;
        DeviceIdentity want;
    };
    // A node that is no PCI address is dropped where its DRM node is read (the Linux test
    // DrmNodeLeadsToItsPciDevice).
    const Case cases[] = {
        {"every answer", identity(0x10DE, 0x28E0, pci("0000:01:00.0"), LuidB),
         identity(0x10DE, 0x28E0, pci("0000:01:00.0"), LuidB)},
        {"llvmpipe's placeholders", identity(0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, AdapterLuid{}), DeviceIdentity{}},
        {"one ID without the other", identity(0x10DE, 0), DeviceIdentity{}},
        {"a placeholder beside an ID", identity(0x10DE, 0xFFFF), DeviceIdentity{}},
        {"nothing offered", DeviceIdentity{}, DeviceIdentity{}},
    };
    // Each row gets its own fake window system, so the query counters start afresh.
    for (const Case& c : cases) {
        FakeGlWindowSystem gl;
        gl.setIdentity("NVIDIA Corporation", "NVIDIA GeForce RTX 4060/PCIe/SSE2", "4.6.0");
        gl.deviceAnswers = c.answers;
        std::vector<GlRecord> progress;
        const GlRecord record = collectOpenGl(gl, [&progress](const GlRecord& r) { progress.push_back(r); });
        EXPECT_EQ(gl.deviceQueries, 1) << c.what;
        // The device has to be asked while the context is current, so the query can't move behind
        // the collector's release of it.
        EXPECT_EQ(gl.deviceQueriesWithoutContext, 0) << c.what;
        // True in every row, even where all answers were dropped: the flag says that the query is
        // over, not that it found a device.
        EXPECT_TRUE(record.deviceRead) << c.what;
        EXPECT_EQ(record.device, c.want) << c.what;
        // The strings are on their way to the run before the device is asked about.
        ASSERT_GE(progress.size(), 3u);
        // Counted from the end: two reports follow the one that has the strings but no device. An
        // extra report after the query would shift this index.
        const GlRecord& beforeQuery = progress[progress.size() - 3];
        EXPECT_TRUE(beforeQuery.shadingLanguage.read && !beforeQuery.deviceRead) << c.what;
    }
}

std::string encode(const GlRecord& r) {
    WireWriter out;
    encodeGlRecord(r, out);
    return out.bytes();
}

TEST(OpenGlRecordWire, DeviceIdentityRoundTripsAndCutsAreRefused) {
    // The domain 0x10001 needs more than 16 bits, so an encoding that narrows it fails the
    // comparison below.
    GlRecord full = glRecord(identity(0x10DE, 0x28E0, pci("10001:c1:1f.7"), LuidB), "NVIDIA GeForce/PCIe/SSE2");
    full.device.pciSubsystemId = 0x0BFF1028;
    GlRecord cut;
    // Read but without a text, which differs from never read; the encoding has to keep the two
    // apart.
    cut.vendor = {true, std::nullopt};
    for (const GlRecord& r : {full, cut, GlRecord{}}) {
        const std::string bytes = encode(r);
        WireReader in(bytes);
        GlRecord back;
        ASSERT_TRUE(decodeGlRecord(in, back));
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(back.device, r.device);
        EXPECT_EQ(back.deviceRead, r.deviceRead);
        // Encoding the decoded record again also covers the encoded fields not compared above,
        // such as the strings.
        EXPECT_EQ(encode(back), bytes);
    }
    const std::string bytes = encode(full);
    // Tries every proper prefix, from no bytes to one short of the full record. Each must be
    // refused, so a record cut off in transfer is never taken for a whole one.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        WireReader in(std::string_view(bytes).substr(0, n));
        GlRecord back;
        EXPECT_FALSE(decodeGlRecord(in, back)) << n;
    }
}

}  // namespace
