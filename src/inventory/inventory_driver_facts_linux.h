#pragma once
// What Linux tells about the driver of a PCI display controller and the displays it drives:
// the installed Mesa release that serves a kernel driver, NVIDIA's kernel module (its /proc
// file, else its sysfs entry), the kernel's build date, and the device's DRM connectors.
//
// Every file is read below a root folder ("/" for the system), so that tests run the same
// code against fixture trees.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The version and date of the driver that serves the devices bound to each kernel driver.
// Facts shared by every device of one driver are read once, on first use.
class DriverFacts {
public:
    struct Driver {
        std::wstring version;    // empty when unknown
        std::uint32_t date = 0;  // yyyymmdd; 0 when unknown
    };

    explicit DriverFacts(std::filesystem::path root) : root_(std::move(root)) {}

    // NVIDIA's driver ("nvidia"): its kernel module's version and build date. A driver of
    // the kernel: the release of the installed Mesa driver that serves it (its user-space
    // half) and the kernel's build date (its kernel half is as old as the kernel's build).
    // No driver (empty name): nothing.
    const Driver& of(const std::string& kernelDriver);

private:
    std::filesystem::path root_;
    std::optional<std::uint32_t> kernelDate_;
    std::map<std::string, Driver> drivers_;
};

// The DRM connectors of a PCI device (<device folder>/drm/card*/card*-*).
struct DrmConnectors {
    bool any = false;            // the device shows DRM any connector at all
    bool drivesDesktop = false;  // one of them is connected and enabled
};
DrmConnectors drmConnectors(const std::filesystem::path& deviceDir);

// The first date in a build stamp: "(2024-02-01)" or "Thu Feb 22 01:44:30 UTC 2024" and
// similar forms, as yyyymmdd; 0 when there is none.
std::uint32_t buildDateFromText(const std::string& text);

// The Mesa release named in a Mesa driver ("Mesa 23.3.5" -> "23.3.5"); empty when none.
std::string mesaVersionIn(const std::filesystem::path& file);
