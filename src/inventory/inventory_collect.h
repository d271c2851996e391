#pragma once
// The inventory stage: the collector of this system gathers the video controllers into an
// InventoryRecord, printing nothing; judgeInventory turns the record into report lines,
// the active count and the adapter list.

#include "inventory/inventory_judge.h"
#include "inventory/inventory_record.h"

// The video controllers of this system. One definition per OS:
// - Windows: WMI (inventory_wmi_win32.cpp, over the step protocol of inventory_wmi_query.h),
//   the desktop's display devices (inventory_display_devices_win32.h, matched in
//   inventory_display_match.h) and where each adapter sits (inventory_device_location_win32.h);
// - Linux: the PCI scan of sysfs (inventory_sysfs_linux.h), named from the PCI ID database
//   (inventory_pci_ids.h), with the driver facts (inventory_driver_facts_linux.h) and NVIDIA's
//   management library (inventory_nvml_linux.cpp).
InventoryRecord collectInventory();
