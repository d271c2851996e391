#pragma once
// The PCI ID database (the pci.ids text of lspci's package): the vendor and device names of a
// PCI device. Plain text parsing; the Linux collector reads the file (inventory_sysfs_linux.h).

#include <cstdint>
#include <string>

// Name of a PCI device from a pci.ids text: "<vendor> <device>"; "<vendor> Device 2504"
// when only the vendor is known; "Vendor 10de Device 2504" when neither is.
std::wstring pciDeviceName(const std::string& pciIds, std::uint16_t vendor, std::uint16_t device);
