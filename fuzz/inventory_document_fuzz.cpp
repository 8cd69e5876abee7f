// The inventory document the Windows CIM script prints.
#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "reports/system_inventory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded()) return 0;
    velmora::reports::parse_inventory_document(std::move(doc));
    return 0;
}
