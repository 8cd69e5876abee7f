#pragma once
// The Windows disk counters behind open_disk_counters, with the PDH calls
// passed in so that tests can stand in for a machine's counter set.
#include <windows.h>
#include <pdh.h>

#include <memory>

#include "platform/disk_counters.hpp"

namespace velmora::platform {

struct PdhFunctions {
    PDH_STATUS(WINAPI* open_query)(LPCWSTR, DWORD_PTR, PDH_HQUERY*) = nullptr;
    PDH_STATUS(WINAPI* add_english_counter)(PDH_HQUERY, LPCWSTR, DWORD_PTR, PDH_HCOUNTER*) = nullptr;
    PDH_STATUS(WINAPI* collect)(PDH_HQUERY) = nullptr;
    PDH_STATUS(WINAPI* get_formatted)(PDH_HCOUNTER, DWORD, LPDWORD, PPDH_FMT_COUNTERVALUE) = nullptr;
    PDH_STATUS(WINAPI* close_query)(PDH_HQUERY) = nullptr;
};

// The functions of pdh.dll.
PdhFunctions system_pdh_functions();

class PdhDiskCounters final : public DiskCounters {
public:
    // Tries the counter pairs in order; null when none can be added.
    // `chosen` (optional) receives the index of the pair in use.
    static std::unique_ptr<PdhDiskCounters> open(const PdhFunctions& pdh, int* chosen = nullptr);
    ~PdhDiskCounters() override { close(); }
    DiskRates sample() override;
    void close() override;

    PdhDiskCounters(const PdhFunctions& pdh, PDH_HQUERY query, PDH_HCOUNTER read, PDH_HCOUNTER write)
        : _pdh(pdh), _query(query), _read(read), _write(write) {}

private:
    PdhFunctions _pdh;
    PDH_HQUERY _query = nullptr;
    PDH_HCOUNTER _read = nullptr;
    PDH_HCOUNTER _write = nullptr;
};

}  // namespace velmora::platform
