/*
 * Sends an inventory record through the wire format and back, and checks that damaged messages are
 * refused. A sample record with two unlike controllers is encoded to bytes; the tests then decode
 * those bytes whole, cut short, altered or lengthened. The last test works on the reader alone,
 * whose check of a count against the remaining bytes guards against counts that the message cannot
 * hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "common/wire.h"
#include "inventory/inventory_record.h"

namespace {

InventoryRecord sample() {
    InventoryRecord r;
    r.failure = InventoryFailure::None;
    // Three delivered but two kept stands for one skipped controller. The decoder accepts this,
    // since it refuses just the reverse, more kept than delivered.
    r.delivered = 3;
    for (int i = 0; i < 2; ++i) {
        ControllerRecord c;
        c.adapter.active = i == 0;
        c.adapter.vendor = i == 0 ? GpuVendor::Nvidia : GpuVendor::Intel;
        std::wcscpy(c.adapter.caption, i == 0 ? L"nvidia geforce rtx 3060" : L"intel(r) uhd graphics");
        c.adapter.memoryMb = 4095 - i;
        c.adapter.driverVersion[0] = 31;
        c.adapter.driverVersion[3] = 3179 + i;
        c.adapter.driverDate = 20230301 + i;
        std::wcscpy(c.adapter.pnpDeviceId, L"pci\\ven_10de&dev_2503");
        c.failedReads = i == 1 ? propertyBit(ControllerProperty::Memory) : 0;
        c.displayLookup = i == 1 ? DisplayLookup::EntryPointMissing : DisplayLookup::Enumerated;
        // Only the second controller gets an identity, so the round trip covers both a filled
        // identity and a default one.
        if (i == 1) {
            c.adapter.identity.pciAddress = PciAddress{0, 0, 2, 0};
            c.adapter.identity.luid = AdapterLuid{{0x12, 0x34, 0, 0, 0, 0, 0, 0x01}};
            c.adapter.identity.pciVendorId = 0x8086;
            c.adapter.identity.pciDeviceId = 0x46a6;
            c.adapter.identity.pciSubsystemId = 0x0bff1028;
        }
        r.controllers.push_back(c);
    }
    return r;
}

std::string encode(const InventoryRecord& r) {
    WireWriter out;
    encodeInventoryRecord(r, out);
    return out.bytes();
}

TEST(InventoryRecordWire, RoundTripsEveryField) {
    const InventoryRecord s = sample();
    const std::string bytes = encode(s);
    WireReader in(bytes);
    InventoryRecord back;
    ASSERT_TRUE(decodeInventoryRecord(in, back));
    // Encoding the decoded record again compares all encoded fields at once, including those not
    // checked by name below.
    EXPECT_EQ(encode(back), bytes);
    ASSERT_EQ(back.controllers.size(), 2u);
    const AdapterInfo& a = back.controllers[1].adapter;
    EXPECT_EQ(a.vendor, GpuVendor::Intel);
    EXPECT_STREQ(a.caption, L"intel(r) uhd graphics");
    EXPECT_EQ(a.memoryMb, 4094u);
    EXPECT_EQ(a.driverVersion[3], 3180);
    EXPECT_EQ(a.driverDate, 20230302u);
    EXPECT_EQ(a.identity, s.controllers[1].adapter.identity);
    EXPECT_EQ(back.controllers[0].adapter.identity, DeviceIdentity{});
    EXPECT_EQ(back.controllers[1].failedReads, propertyBit(ControllerProperty::Memory));
    EXPECT_EQ(back.controllers[1].displayLookup, DisplayLookup::EntryPointMissing);
}

TEST(InventoryRecordWire, MessagesCutShortDamagedOrOverlongAreRefused) {
    const std::string bytes = encode(sample());
    InventoryRecord back;
    // Tries each proper prefix, from no bytes up to one byte short of the whole, so a cut inside
    // any field is covered.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        WireReader in(std::string_view(bytes).substr(0, n));
        EXPECT_FALSE(decodeInventoryRecord(in, back)) << n;
    }
    // (offset, value) of one damaged byte: the tag, a failure step beyond the last, more
    // controllers delivered than are ever read, more kept than delivered.
    const std::pair<std::size_t, char> damages[] = {{0, 0x00}, {4, 9}, {5, 11}, {9, 4}};
    for (const auto& [offset, value] : damages) {
        std::string damaged = bytes;
        damaged[offset] = value;
        WireReader in(damaged);
        EXPECT_FALSE(decodeInventoryRecord(in, back)) << offset;
    }
    // A single byte left over is enough for refusal: the record has to use up the message.
    std::string trailing = bytes + "x";
    WireReader in(trailing);
    EXPECT_FALSE(decodeInventoryRecord(in, back));
}

TEST(WireReader, CountsAreCheckedAgainstTheBytesLeft) {
    const std::string bytes(40, '\0');
    WireReader in(bytes);
    // Ten items of 4 bytes fill the 40 bytes exactly and are allowed; eleven would need 44.
    EXPECT_TRUE(in.mayHold(10, 4));
    EXPECT_FALSE(in.mayHold(11, 4));
    // Once refused, every later read fails too.
    std::uint8_t b = 0;
    EXPECT_FALSE(in.fixed(b));
    // The first reader has already failed for good, so the huge count needs a fresh one to be
    // tested by itself.
    WireReader huge(bytes);
    EXPECT_FALSE(huge.mayHold(~0ull, 1));
}

}  // namespace
