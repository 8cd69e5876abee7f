// nl80211 answers as the kernel (or anything on the netlink socket) sends them:
// the first two bytes give the interface message's length, the rest is the
// station dump cut into messages at every 0xff 0xff pair.
#include <vector>

#include "fuzz_support.hpp"
#include "platform/linux/wlan_nl80211.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t first = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
    std::vector<std::uint8_t> interface_msg(data + 2, data + 2 + std::min(first, size - 2));
    std::vector<std::vector<std::uint8_t>> stations(1);
    for (std::size_t i = 2 + interface_msg.size(); i < size; ++i) {
        if (i + 1 < size && data[i] == 0xff && data[i + 1] == 0xff) {
            stations.emplace_back();
            ++i;
            continue;
        }
        stations.back().push_back(data[i]);
    }
    velmora::platform::wlan_from_nl80211(interface_msg, stations);
    return 0;
}
