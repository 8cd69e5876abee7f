/*
 * Measures disk read and write rates with PDH, reached through a table of function pointers.
 * Opening tries the counter pairs in order and keeps the first pair whose two counters can both be
 * added, with a first collection already requested. Each sample then collects again and formats
 * both rates, leaving a rate empty when it cannot be read. Closing ends the query, after which
 * samples come back empty.
 */
#include "platform/windows/pdh_disk_counters.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

constexpr DWORD FORMAT_DOUBLE = 0x00000200;  // PDH_FMT_DOUBLE
constexpr DWORD VALID_DATA = 0;              // PDH_CSTATUS_VALID_DATA
constexpr DWORD NEW_DATA = 1;                // PDH_CSTATUS_NEW_DATA

struct CounterPair {
    const wchar_t* read;
    const wchar_t* write;
};

// English paths, so the search works whatever the display language.
constexpr CounterPair PAIRS[] = {
    {L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec", L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec"},
    {L"\\PhysicalDisk(0 C:)\\Disk Read Bytes/sec", L"\\PhysicalDisk(0 C:)\\Disk Write Bytes/sec"},
    {L"\\PhysicalDisk(0)\\Disk Read Bytes/sec", L"\\PhysicalDisk(0)\\Disk Write Bytes/sec"},
    {L"\\LogicalDisk(C:)\\Disk Read Bytes/sec", L"\\LogicalDisk(C:)\\Disk Write Bytes/sec"},
};

}  // namespace

PdhFunctions system_pdh_functions() {
    PdhFunctions f;
    f.open_query = &PdhOpenQueryW;
    f.add_english_counter = &PdhAddEnglishCounterW;
    f.collect = &PdhCollectQueryData;
    f.get_formatted = &PdhGetFormattedCounterValue;
    f.close_query = &PdhCloseQuery;
    return f;
}

std::unique_ptr<PdhDiskCounters> PdhDiskCounters::open(const PdhFunctions& pdh, int* chosen) {
    // All five functions are needed later, so a table with a gap is refused before any query is
    // opened.
    if (!pdh.open_query || !pdh.add_english_counter || !pdh.collect || !pdh.get_formatted || !pdh.close_query)
        return nullptr;
    try {
        int index = 0;
        for (const auto& pair : PAIRS) {
            PDH_HQUERY query = nullptr;
            if (pdh.open_query(nullptr, 0, &query) != ERROR_SUCCESS) {
                ++index;
                continue;
            }
            PDH_HCOUNTER read = nullptr, write = nullptr;
            if (pdh.add_english_counter(query, pair.read, 0, &read) != ERROR_SUCCESS ||
                pdh.add_english_counter(query, pair.write, 0, &write) != ERROR_SUCCESS) {
                // Closing the query also frees the read counter, which may have been added before
                // the write counter failed.
                pdh.close_query(query);
                ++index;
                continue;
            }
            // Rate counters need two collections; this is the first.
            pdh.collect(query);
            // Failed pairs are counted too, so this is the position in PAIRS: 2 means the first
            // two pairs could not be used.
            if (chosen) *chosen = index;
            return std::make_unique<PdhDiskCounters>(pdh, query, read, write);
        }
    } catch (...) {
        common::log_caught("disk_counters open");
    }
    return nullptr;
}

DiskRates PdhDiskCounters::sample() {
    if (!_query) return {};
    if (_pdh.collect(_query) != ERROR_SUCCESS) return {};
    auto value = [this](PDH_HCOUNTER counter) -> std::optional<double> {
        PDH_FMT_COUNTERVALUE v{};
        DWORD type = 0;
        if (_pdh.get_formatted(counter, FORMAT_DOUBLE, &type, &v) != ERROR_SUCCESS) return std::nullopt;
        // The call can succeed while the counter itself has no usable data, so its own status is
        // checked as well. Each rate is judged alone, and one may be present without the other.
        if (v.CStatus != VALID_DATA && v.CStatus != NEW_DATA) return std::nullopt;
        return v.doubleValue;
    };
    return DiskRates{value(_read), value(_write)};
}

void PdhDiskCounters::close() {
    if (_query) _pdh.close_query(_query);
    _query = nullptr;
}

std::unique_ptr<DiskCounters> open_disk_counters() { return PdhDiskCounters::open(system_pdh_functions()); }

}  // namespace velmora::platform
