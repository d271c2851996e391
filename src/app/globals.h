#pragma once
// The process-wide objects of the program, defined together in run.cpp so that they are
// constructed in this order before the entry point runs and released in the reverse order at
// exit.

#include <vector>

#include "common/adapter.h"
#include "vulkan/vulkan_library.h"

// The controllers of this run in enumeration order; filled once from the inventory's verdict
// by the run, read afterwards through the run's facts, which refer to it.
extern std::vector<AdapterInfo> AdapterList;

// The Vulkan loader library, loaded when the Vulkan collector first asks for it (never in
// the run's own process while the collector runs in a worker); a failure is silent and
// shows when the collector binds the global commands.
extern VulkanLibrary VulkanLoader;

// The wanted instance extensions the runtime offers, in the runtime's order; filled by the
// Vulkan collector, which creates the instance with it and copies the names into its record
// for the judge.
extern std::vector<const char*> EnabledExtensionList;
