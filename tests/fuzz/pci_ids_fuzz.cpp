// The PCI ID database and the kernel's build stamp, as files on the machine hold them: the
// first four bytes are a vendor and a device number (little endian), the rest the text.
//
// Promises checked: a name is always found or made; a build date, when one is found, is a
// date of the calendar's shape (yyyymmdd with month 1-12, day 1-31).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "inventory/inventory_sysfs_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto vendor = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const auto device = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

    const std::wstring name = pciDeviceName(text, vendor, device);
    FUZZ_CHECK(!name.empty());

    const std::uint32_t date = buildDateFromText(text);
    if (date != 0) {
        const std::uint32_t month = date / 100 % 100, day = date % 100;
        FUZZ_CHECK(month >= 1 && month <= 12 && day >= 1 && day <= 31);
    }
    return 0;
}
