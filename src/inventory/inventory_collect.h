#pragma once
// The inventory stage: the collector of this system gathers the video controllers into an
// InventoryRecord, printing nothing; judgeInventory turns the record into checks,
// the active count and the adapter list.

#include "inventory/inventory_judge.h"
#include "inventory/inventory_record.h"

// The video controllers of this system. One definition per OS: WMI with the desktop's
// display devices on Windows (inventory_wmi_win32.cpp), sysfs with the DRM connectors on
// Linux (inventory_sysfs_linux.cpp).
InventoryRecord collectInventory();
