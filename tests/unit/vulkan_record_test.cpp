// The Vulkan record's encoding: what the probe process writes, the run reads back whole.

#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "common/wire.h"
#include "vulkan/vulkan_record.h"

namespace {

// Shared fixture, built anew on each call, so a test may alter its copy freely. The list count of
// 2 must match the two devices added at the end, because decoding refuses a record holding more
// devices than were listed.
VulkanRecord sample() {
    VulkanRecord r;
    r.step = VulkanStep::Enumerated;
    r.complete = true;
    r.loader = VulkanLoaderState::Bound;
    r.instanceExtensionCountResult = 0;
    r.instanceExtensionCount = 3;
    r.instanceExtensionListResult = 5;
    // The empty name must keep its place in the list, and a length of 256 doesn't fit in one byte,
    // so a one-byte length would come back as 0.
    r.instanceExtensions = {"VK_KHR_surface", "", std::string(256, 'x')};
    r.createResult = -9;
    r.instanceNull = true;
    r.deviceCountResult = -3;
    // Decoding must not tie this count to the device list: the round trip expects success with
    // this value and two devices.
    r.deviceCount = 0xFFFFFFFFu;
    r.deviceListResult = -1000001004;
    r.deviceListCount = 2;
    VulkanDeviceRecord d;
    d.extensionCountResult = -1;
    d.extensionListResult = 5;
    d.extensions = {"VK_KHR_swapchain", ""};
    d.apiVersion = 0x403000;
    d.driverVersion = 0x85CA4000;
    d.vendorId = 0x10DE;
    d.deviceId = 0x28E0;
    d.deviceType = 2;
    d.deviceName.fill('\xE9');  // no terminator, bytes above 0x7F
    d.supportedDepthResolveModes = 0xF;
    d.multiview = true;
    d.wideLines = true;
    d.extendedDynamicState = true;
    // One more than the 16 slots that end at index 15, yet the count itself must come back
    // unchanged.
    d.memoryHeapCount = 17;
    d.memoryHeaps[0] = {~0ull, 1};
    // Cut to 32 bits, 1 << 40 would become 0, so this shows that heap sizes travel at full width.
    d.memoryHeaps[15] = {1ull << 40, 3};
    d.queueFamilyCount = 4;
    r.devices = {d, VulkanDeviceRecord{}};
    return r;
}

std::string encode(const VulkanRecord& r) {
    WireWriter out;
    encodeVulkanRecord(r, out);
    return out.bytes();
}

// Compares through the encoding: equal records encode to equal bytes, and every field is
// encoded (the table below changes each kind of field).
TEST(VulkanRecordWire, RoundTrips) {
    VulkanRecord cutShort;
    cutShort.step = VulkanStep::Instance;
    VulkanRecord defaults;
    const VulkanRecord records[] = {sample(), cutShort, defaults};
    for (const VulkanRecord& r : records) {
        const std::string bytes = encode(r);
        WireReader in(bytes);
        VulkanRecord back;
        ASSERT_TRUE(decodeVulkanRecord(in, back));
        // Without this, a decode that left bytes unread at the end would still pass.
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(encode(back), bytes);
        EXPECT_EQ(back.step, r.step);
        EXPECT_EQ(back.complete, r.complete);
        EXPECT_EQ(back.devices.size(), r.devices.size());
    }
    // These checks don't go through the encoding. A field the encoder skipped would give equal
    // bytes on both sides above, but here deviceListResult would not come back as -1000001004.
    const VulkanRecord s = sample();
    const std::string bytes = encode(s);
    WireReader in(bytes);
    VulkanRecord back;
    ASSERT_TRUE(decodeVulkanRecord(in, back));
    EXPECT_EQ(back.instanceExtensions, s.instanceExtensions);
    EXPECT_EQ(back.deviceListResult, s.deviceListResult);
    EXPECT_EQ(back.devices[0].deviceName, s.devices[0].deviceName);
    EXPECT_EQ(back.devices[0].memoryHeaps[0].size, ~0ull);
    EXPECT_EQ(back.devices[0].memoryHeaps[15].flags, 3u);
    EXPECT_TRUE(back.devices[0].extendedDynamicState);
    // The sample leaves this flag unset while others are true, so a flag read from its neighbour's
    // place can show up.
    EXPECT_FALSE(back.devices[0].logicOp);
    EXPECT_EQ(back.devices[0].extensions, s.devices[0].extensions);
}

TEST(VulkanRecordWire, EveryFieldIsCarried) {
    // Changing any one field changes the bytes.
    const std::string base = encode(sample());
    // Each entry must store a value that differs from the one in sample(). Setting multiview to
    // true, for instance, would leave the bytes equal to the base and fail the test.
    void (*const changes[])(VulkanRecord&) = {
        [](VulkanRecord& r) { r.step = VulkanStep::Extensions; },
        [](VulkanRecord& r) { r.complete = false; },
        [](VulkanRecord& r) { r.loader = VulkanLoaderState::CommandsMissing; },
        [](VulkanRecord& r) { r.instanceExtensionCountResult = 1; },
        [](VulkanRecord& r) { r.instanceExtensionCount = 4; },
        [](VulkanRecord& r) { r.instanceExtensions[1] = "y"; },
        [](VulkanRecord& r) { r.instanceNull = false; },
        [](VulkanRecord& r) { r.deviceCount = 1; },
        [](VulkanRecord& r) { r.devices[0].deviceName[255] = 'a'; },
        [](VulkanRecord& r) { r.devices[0].drawIndirectFirstInstance = true; },
        [](VulkanRecord& r) { r.devices[0].descriptorBindingPartiallyBound = true; },
        [](VulkanRecord& r) { r.devices[1].memoryHeaps[7].size = 1; },
        [](VulkanRecord& r) { r.devices[1].queueFamilyCount = 1; },
        [](VulkanRecord& r) { r.devices[0].deviceUuid[15] = 1; },
        [](VulkanRecord& r) { r.devices[0].deviceLuid[7] = 1; },
        [](VulkanRecord& r) { r.devices[0].deviceLuidValid = true; },
        [](VulkanRecord& r) { r.devices[0].pciBusInfoRead = true; },
        [](VulkanRecord& r) { r.devices[0].pciDomain = 1; },
        [](VulkanRecord& r) { r.devices[0].pciBus = 1; },
        [](VulkanRecord& r) { r.devices[0].pciDevice = 1; },
        [](VulkanRecord& r) { r.devices[0].pciFunction = 1; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh record for each entry: if changes piled up, the first one would make all later
        // comparisons pass.
        VulkanRecord r = sample();
        changes[i](r);
        EXPECT_NE(encode(r), base) << i;
    }
}

TEST(VulkanRecordWire, MessagesCutShortOrForeignAreRefused) {
    const std::string bytes = encode(sample());
    // Every cut of the message fails, wherever it falls.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Lengths run from 0, the empty message, to one byte short of the whole. The full length
        // is left out because it decodes.
        WireReader in(std::string_view(bytes).substr(0, n));
        VulkanRecord back;
        EXPECT_FALSE(decodeVulkanRecord(in, back)) << n;
    }
    std::string foreign = bytes;
    // XOR with a nonzero value changes the byte whatever it held.
    foreign[0] ^= 0x55;
    WireReader in(foreign);
    VulkanRecord back;
    EXPECT_FALSE(decodeVulkanRecord(in, back));
    // A step no collector reaches.
    std::string badStep = bytes;
    // The index relies on the step being stored at byte 4, so a change to the layout ahead of it
    // has to move this too.
    badStep[4] = 9;
    WireReader in2(badStep);
    EXPECT_FALSE(decodeVulkanRecord(in2, back));
    // More devices than the enumeration listed.
    VulkanRecord more = sample();
    // The sample still carries two devices, so 2 exceeds the listed 1. The encoder writes the
    // mismatch as it stands, and refusing it is left to the decoder.
    more.deviceListCount = 1;
    const std::string moreBytes = encode(more);
    WireReader in3(moreBytes);
    EXPECT_FALSE(decodeVulkanRecord(in3, back));
}

TEST(VulkanRecordWire, CountsBeyondTheBytesThatFollowAreRefused) {
    // A record without devices ends with its device count: a count the message can't hold,
    // for devices or for names, is refused before anything is made for it.
    VulkanRecord r = sample();
    // With no devices, the last four bytes are the device count. deviceListCount stays 2, so
    // counts of 1 and 2 are within the listing limit and must be refused because no device bytes
    // follow.
    r.devices.clear();
    r.instanceExtensions.clear();
    const std::string bytes = encode(r);
    for (std::uint32_t count : {1u, 2u, 60000u}) {
        std::string damaged = bytes;
        std::memcpy(&damaged[damaged.size() - 4], &count, 4);
        WireReader in(damaged);
        VulkanRecord back;
        EXPECT_FALSE(decodeVulkanRecord(in, back)) << count;
    }
}

}  // namespace
