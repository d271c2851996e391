#include <windows.h>

#include "vulkan/vulkan_loader.h"

const char PlatformSurfaceExtension[] = "VK_KHR_win32_surface";

namespace {

// Libraries are taken from the system folder only, never through the default search
// order, so that a "vulkan-1.dll" planted beside the program or in the current folder is
// never loaded. A name with a path is loaded from that path.
HMODULE loadFromSystemFolder(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

VulkanLibrary::VulkanLibrary() : module_(loadFromSystemFolder(L"vulkan-1.dll")) {}

VulkanLibrary::VulkanLibrary(const std::filesystem::path& library)
    : module_(loadFromSystemFolder(library.c_str())) {}

VulkanLibrary::~VulkanLibrary() {
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

VulkanLibrary::Export VulkanLibrary::findExport(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Export>(GetProcAddress(static_cast<HMODULE>(module_), name));
}
