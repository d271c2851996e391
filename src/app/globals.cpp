// The process-wide objects, defined in one translation unit so that they are constructed
// in this order before the entry point runs, and released in the reverse order at exit.

#include <vector>

#include "app/globals.h"
#include "common/system.h"

// Before any library can be loaded by the objects below or by the run.
static const bool dllSearchRestricted = restrictDllSearch();

std::vector<AdapterInfo> AdapterList;
VulkanLibrary VulkanLoader;
std::vector<const char*> EnabledExtensionList;
