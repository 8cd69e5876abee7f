#pragma once
// What differs between the systems above this layer, as named choices made
// once per platform (linux/os.cpp, windows/os.cpp, chosen by CMake). The
// layers above ask for the behaviour, never for the system.
#include <string>
#include <vector>

namespace velmora::platform {

struct OsChoices {
    // Frame rates come from RTSS and PresentMon; elsewhere from Velmora's own
    // frame probe, and RTSS (a Windows program) is never looked for.
    bool frames_from_rtss = false;
    // Programs live in fixed install folders ("C:\Program Files\…"), and
    // tasklist lists the running ones.
    bool fixed_program_folders = false;
    // PowerShell CIM answers: the ACPI thermal zones and the disk-counter
    // fallback read through it; elsewhere the thermal zones come from sysfs and
    // the disk counters from /proc/diskstats.
    bool powershell_cim = false;
    // The ping program's form: "-n 1 -w <ms> -l <bytes>" with whole
    // milliseconds (at least 1) in its replies; elsewhere iputils.
    bool windows_ping = false;
    // Adapter names that are virtual by convention (Linux: lo, docker, veth…);
    // Windows names carry no such convention.
    std::vector<std::string> virtual_adapter_prefixes;
    // Home and data folders follow USERPROFILE and APPDATA/LOCALAPPDATA.
    bool windows_user_folders = false;
    // Paths start with a drive letter ("C:\…"): a file URI gets "/" before it
    // and forward slashes; the browser for printing is found in its install
    // folders rather than on PATH.
    bool drive_letter_paths = false;
    // The hardware inventory comes from the registry and CIM; elsewhere from
    // the Linux readers.
    bool windows_inventory = false;
    // A desktop window needs a display that the environment names (DISPLAY,
    // WAYLAND_DISPLAY); Windows always has its desktop.
    bool display_from_environment = false;
};

// The choices of this build's platform.
const OsChoices& os_choices();

}  // namespace velmora::platform
