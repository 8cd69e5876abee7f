// Build tool: prints the frame probe's Vulkan layer manifest for the library
// path given, so that the package's system-wide manifest is the same text
// `velmora --install-probe` writes for one user.
#include <iostream>

#include "telemetry/frame_probe_install.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velmora-probe-manifest <absolute library path>\n";
        return 2;
    }
    std::cout << velmora::telemetry::probe_manifest_json(argv[1]);
    return 0;
}
