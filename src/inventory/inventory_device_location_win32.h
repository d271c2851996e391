#pragma once
// Where a video controller sits, as Windows knows it without privileges: its PCI address
// from the configuration manager (bus number and device address of its device node) and
// its adapter LUID from the display kernel, opened through the device's display-adapter
// interface. cfgmgr32.dll and gdi32.dll are loaded at run time from the system folder.

#include "common/adapter.h"

// Fills the PCI address and the LUID of a controller's identity from its (lower-cased)
// Plug and Play identifier, where the system gives them; leaves them empty otherwise.
void locateAdapter(AdapterInfo& info);
