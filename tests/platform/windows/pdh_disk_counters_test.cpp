// The counter-pair search and the value rules, against a stand-in for pdh.dll.
#include "platform/windows/pdh_disk_counters.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace velmora::platform;

namespace {

struct FakePdh {
    std::set<std::wstring> known;  // counter paths this machine has
    std::vector<std::wstring> added;
    int opened = 0;
    int closed = 0;
    int collected = 0;
    PDH_STATUS collect_status = ERROR_SUCCESS;
    PDH_STATUS read_status = ERROR_SUCCESS;
    DWORD read_cstatus = 0;
    double read_value = 0;
    double write_value = 0;
    PDH_HCOUNTER read_handle = nullptr;
};
FakePdh fake;

PDH_STATUS WINAPI open_query(LPCWSTR, DWORD_PTR, PDH_HQUERY* q) {
    *q = reinterpret_cast<PDH_HQUERY>(static_cast<std::uintptr_t>(++fake.opened));
    return ERROR_SUCCESS;
}
PDH_STATUS WINAPI add_counter(PDH_HQUERY, LPCWSTR path, DWORD_PTR, PDH_HCOUNTER* c) {
    if (!fake.known.count(path)) return static_cast<PDH_STATUS>(0xC0000BB8L);  // PDH_CSTATUS_NO_OBJECT
    fake.added.push_back(path);
    *c = reinterpret_cast<PDH_HCOUNTER>(static_cast<std::uintptr_t>(fake.added.size()));
    if (std::wstring(path).find(L"Read") != std::wstring::npos) fake.read_handle = *c;
    return ERROR_SUCCESS;
}
PDH_STATUS WINAPI collect(PDH_HQUERY) {
    ++fake.collected;
    return fake.collect_status;
}
PDH_STATUS WINAPI get_formatted(PDH_HCOUNTER c, DWORD format, LPDWORD, PPDH_FMT_COUNTERVALUE v) {
    EXPECT_EQ(format, 0x200u);
    if (c == fake.read_handle) {
        if (fake.read_status != ERROR_SUCCESS) return fake.read_status;
        v->CStatus = fake.read_cstatus;
        v->doubleValue = fake.read_value;
    } else {
        v->CStatus = 1;
        v->doubleValue = fake.write_value;
    }
    return ERROR_SUCCESS;
}
PDH_STATUS WINAPI close_query(PDH_HQUERY) {
    ++fake.closed;
    return ERROR_SUCCESS;
}

PdhFunctions fake_functions() {
    PdhFunctions f;
    f.open_query = &open_query;
    f.add_english_counter = &add_counter;
    f.collect = &collect;
    f.get_formatted = &get_formatted;
    f.close_query = &close_query;
    return f;
}

}  // namespace

TEST(PdhDiskCounters, MissingTotalUsesTheNextPairThatCanBeAdded) {
    fake = FakePdh{};
    // Only the write counter of "0 C:" exists, so pair 2 fails half-way too.
    fake.known = {L"\\PhysicalDisk(0 C:)\\Disk Write Bytes/sec", L"\\PhysicalDisk(0)\\Disk Read Bytes/sec",
                  L"\\PhysicalDisk(0)\\Disk Write Bytes/sec", L"\\LogicalDisk(C:)\\Disk Read Bytes/sec",
                  L"\\LogicalDisk(C:)\\Disk Write Bytes/sec"};
    int chosen = -1;
    auto counters = PdhDiskCounters::open(fake_functions(), &chosen);
    ASSERT_TRUE(counters);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(fake.opened, 3);
    EXPECT_EQ(fake.closed, 2);     // each failed pair's query was closed
    EXPECT_EQ(fake.collected, 1);  // primed once for the first rate

    fake.read_value = 3.5 * 1048576;
    fake.write_value = 1048576;
    auto r = counters->sample();
    EXPECT_DOUBLE_EQ(r.read_bytes_per_sec.value(), 3.5 * 1048576);
    EXPECT_DOUBLE_EQ(r.write_bytes_per_sec.value(), 1048576.0);

    // A value whose status is neither valid (0) nor new (1) is absent on its side only.
    fake.read_cstatus = 2;
    r = counters->sample();
    EXPECT_FALSE(r.read_bytes_per_sec.has_value());
    EXPECT_TRUE(r.write_bytes_per_sec.has_value());
    fake.read_cstatus = 0;
    fake.read_status = static_cast<PDH_STATUS>(0xC0000BC6L);
    EXPECT_FALSE(counters->sample().read_bytes_per_sec.has_value());
    fake.read_status = ERROR_SUCCESS;

    // A failed collection gives both absent.
    fake.collect_status = static_cast<PDH_STATUS>(0x800007D5L);
    r = counters->sample();
    EXPECT_FALSE(r.read_bytes_per_sec.has_value());
    EXPECT_FALSE(r.write_bytes_per_sec.has_value());

    counters->close();
    EXPECT_EQ(fake.closed, 3);
    fake.collect_status = ERROR_SUCCESS;
    EXPECT_FALSE(counters->sample().write_bytes_per_sec.has_value());
}

TEST(PdhDiskCounters, NoPairGivesNothing) {
    fake = FakePdh{};
    EXPECT_FALSE(PdhDiskCounters::open(fake_functions()));
    EXPECT_EQ(fake.opened, 4);
    EXPECT_EQ(fake.closed, 4);
}

namespace {

// The machine's own pdh.dll behind counting open and close calls.
PdhFunctions real_pdh;
int real_opened = 0;
int real_closed = 0;
PDH_STATUS WINAPI counted_open(LPCWSTR source, DWORD_PTR user, PDH_HQUERY* q) {
    const PDH_STATUS status = real_pdh.open_query(source, user, q);
    if (status == ERROR_SUCCESS) ++real_opened;
    return status;
}
PDH_STATUS WINAPI counted_close(PDH_HQUERY q) {
    const PDH_STATUS status = real_pdh.close_query(q);
    if (status == ERROR_SUCCESS) ++real_closed;
    return status;
}

}  // namespace

TEST(PdhDiskCounters, RealPdhSearchEndsCleanly) {
    real_pdh = system_pdh_functions();
    PdhFunctions counted = real_pdh;
    counted.open_query = &counted_open;
    counted.close_query = &counted_close;
    int chosen = -1;
    auto counters = PdhDiskCounters::open(counted, &chosen);
    EXPECT_GE(real_opened, 1);  // the search asked the real library
    // Every query of a pair that could not be used is closed again; only the
    // one in use stays open (Wine's PDH has no disk counters: none at all).
    EXPECT_EQ(real_opened - real_closed, counters ? 1 : 0);
    if (counters) {
        EXPECT_GE(chosen, 0);
        EXPECT_LE(chosen, 3);
        const auto r = counters->sample();
        if (r.read_bytes_per_sec) {
            EXPECT_GE(*r.read_bytes_per_sec, 0.0);
        }
        counters->close();
    }
    EXPECT_EQ(real_opened, real_closed);
}
