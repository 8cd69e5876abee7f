#include "telemetry/rtss_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::telemetry {
namespace {

using Image = std::vector<unsigned char>;

void put_u32(Image& img, std::size_t at, std::uint32_t v) {
    if (img.size() < at + 4) img.resize(at + 4);
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Entry {
    std::uint32_t pid = 0;
    std::string name;  // written without its NUL when it fills the 260 bytes
    std::uint32_t time0 = 0, time1 = 0, frames = 0, frame_time_us = 0;
};

// A mapping image the way RTSS lays it out: header, then `count` entries of
// `entry_size` bytes starting at `offset` (only the entries given are filled).
Image make_image(const std::vector<Entry>& entries, std::uint32_t entry_size = 12416, std::uint32_t offset = 96,
                 std::uint32_t count = 0, std::uint32_t version = 0x00020015, std::size_t image_size = 0) {
    if (count == 0) count = static_cast<std::uint32_t>(entries.size());
    Image img(image_size ? image_size : offset + std::size_t{count} * entry_size, 0);
    put_u32(img, 0, RTSS_SIGNATURE);
    put_u32(img, 4, version);
    put_u32(img, 8, entry_size);
    put_u32(img, 12, offset);
    put_u32(img, 16, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t base = offset + i * entry_size;
        if (base + 284 > img.size()) break;
        const Entry& e = entries[i];
        put_u32(img, base + 0, e.pid);
        std::memcpy(img.data() + base + 4, e.name.data(), std::min<std::size_t>(e.name.size(), 260));
        put_u32(img, base + 268, e.time0);
        put_u32(img, base + 272, e.time1);
        put_u32(img, base + 276, e.frames);
        put_u32(img, base + 280, e.frame_time_us);
    }
    return img;
}

// The five kinds of slot a live mapping holds, the last one cut off by the image end.
std::vector<Entry> sample_entries() {
    return {
        {0, "C:\\Games\\Stale\\stale.exe", 1000, 2000, 60, 16667},                // empty slot: pid 0
        {4242, "C:\\Windows\\explorer.exe", 0, 0, 0, 0},                          // hooked, draws nothing
        {1111, "C:\\Games\\Foo\\Foo-Win64-Shipping.exe", 1000, 2000, 60, 16000},  // foreground, 60 fps
        {2222, "D:/Steam/bar.exe", 5000, 6000, 144, 6944},                        // background, faster
        {3333, "cut.exe", 1000, 2000, 300, 3333},
    };
}

TEST(RtssFrameRate, Rules) {
    struct Case {
        std::uint32_t t0, t1, frames, ft;
        std::optional<double> fps, frametime;
    };
    const Case cases[] = {
        {1000, 2000, 144, 6944, 144.0, 6.944},              // window for the rate, last frame for the time
        {1000, 1000, 0, 16667, 1000000.0 / 16667, 16.667},  // no window: from the frame time
        {1000, 1001, 10, 200, 5000.0, 0.2},                 // exactly 10000 from the window is rejected
        {1000, 1001, 10, 100, std::nullopt, std::nullopt},  // and 10000 from the frame time too
        {0, 2000, 60, 0, std::nullopt, std::nullopt},       // time0 of 0 is no window
        {1000, 3000, 2, 0, 1.0, 1000.0},                    // 1 fps app: time from the window
        {2000, 1000, 60, 0, std::nullopt, std::nullopt},    // window going backwards
        {0, 0, 0, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << "," << c.t1 << "," << c.frames << "," << c.ft);
        auto fps = rtss_entry_fps(c.t0, c.t1, c.frames, c.ft);
        ASSERT_EQ(fps.has_value(), c.fps.has_value());
        if (fps) {
            EXPECT_DOUBLE_EQ(*fps, *c.fps);
            auto ft = rtss_entry_frametime_ms(c.t0, c.t1, c.frames, c.ft);
            ASSERT_EQ(ft.has_value(), c.frametime.has_value());
            if (ft) {
                EXPECT_DOUBLE_EQ(*ft, *c.frametime);
            }
        }
    }
}

TEST(RtssHeader, RejectsWhatTheLayoutForbids) {
    auto base = make_image({{1, "a.exe", 0, 0, 0, 16000}});
    EXPECT_TRUE(rtss_entries_extent(*parse_rtss_header(base)).has_value());
    EXPECT_FALSE(parse_rtss_header(std::span(base).first(31)));
    Image wrong = base;
    put_u32(wrong, 0, 0xDEAD);
    EXPECT_FALSE(parse_rtss_header(wrong));

    struct Case {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"version 1.x", 4, 0x0001FFFF}, {"entry smaller than read", 8, 283}, {"no entries", 16, 0},
        {"absurd count", 16, 100000},   {"count above limit", 16, 4097},     {"beyond 64 MiB", 8, 0x04000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image img = base;
        put_u32(img, c.field, c.value);
        auto h = parse_rtss_header(img);
        ASSERT_TRUE(h);
        EXPECT_FALSE(rtss_entries_extent(*h));
        EXPECT_TRUE(scan_rtss_apps(img).empty());
    }
}

TEST(RtssScan, StepsByTheHeadersEntrySizeAndStopsAtTheImageEnd) {
    auto entries = sample_entries();
    auto full = make_image(entries);
    // Cut the image inside the fifth entry: its 284 bytes are not all there.
    std::size_t cut = 96 + 4 * 12416 + 200;
    auto apps = scan_rtss_apps(std::span(full).first(cut));
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].process_name, "explorer.exe");
    EXPECT_EQ(apps[0].process_pid, 4242);
    EXPECT_FALSE(apps[0].fps);
    EXPECT_FALSE(apps[0].frametime_ms);
    EXPECT_EQ(apps[1].process_name, "Foo-Win64-Shipping.exe");
    EXPECT_DOUBLE_EQ(*apps[1].fps, 60.0);
    EXPECT_DOUBLE_EQ(*apps[1].frametime_ms, 16.0);
    EXPECT_EQ(apps[2].process_name, "bar.exe");
    EXPECT_DOUBLE_EQ(*apps[2].fps, 144.0);

    // The whole image: the fifth entry is read too.
    EXPECT_EQ(scan_rtss_apps(full).size(), 4u);
    // The fifth entry lies beyond the header's array bound of 4: never read.
    auto bounded = make_image(entries, 12416, 96, 4, 0x00020015, full.size());
    auto within = scan_rtss_apps(bounded);
    ASSERT_EQ(within.size(), 3u);
    EXPECT_EQ(within.back().process_pid, 2222);
    // The header promises 8 entries but the image holds 5: no read past the end.
    auto promised = make_image(entries, 12416, 96, 8, 0x00020015, 96 + 5 * 12416);
    EXPECT_EQ(scan_rtss_apps(promised).size(), 4u);
}

TEST(RtssScan, NameFieldEdgeCases) {
    std::string full_field(260, 'A');  // no NUL in the whole field
    std::string bad_utf8 = std::string("  caf\xE9.exe  ");
    auto img = make_image({{1, full_field, 0, 0, 0, 16000},
                           {2, bad_utf8, 0, 0, 0, 0},
                           {3, "", 1000, 2000, 30, 0},  // a frame rate without a name stays listed
                           {4, "   ", 0, 0, 0, 0}},     // neither: skipped
                          284, 32);
    auto apps = scan_rtss_apps(img);
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].process_name, full_field);
    EXPECT_EQ(apps[1].process_name, "caf\xEF\xBF\xBD.exe");
    EXPECT_FALSE(apps[2].process_name);
    EXPECT_DOUBLE_EQ(*apps[2].fps, 30.0);
}

TEST(RtssChoice, ForegroundThenFastestThenNamed) {
    auto apps = scan_rtss_apps(make_image(sample_entries()));
    EXPECT_EQ(choose_rtss_app(apps, 1111).process_pid, 1111);  // slower foreground game wins
    EXPECT_EQ(choose_rtss_app(apps, 9999).process_pid, 3333);  // not hooked: fastest
    EXPECT_EQ(choose_rtss_app(apps, 4242).process_pid, 3333);  // foreground without a frame rate
    EXPECT_EQ(choose_rtss_app(apps, 0).process_pid, 3333);
    EXPECT_EQ(choose_rtss_app(apps, std::nullopt).process_pid, 3333);

    auto tie = scan_rtss_apps(make_image({{7, "a.exe", 0, 0, 0, 10000}, {8, "b.exe", 0, 0, 0, 10000}}));
    EXPECT_EQ(choose_rtss_app(tie, std::nullopt).process_pid, 7);

    auto idle = scan_rtss_apps(make_image({{5, "", 0, 0, 0, 0}, {6, "menu.exe", 0, 0, 0, 0}}));
    auto chosen = choose_rtss_app(idle, 6);
    EXPECT_EQ(chosen.process_name, "menu.exe");
    EXPECT_FALSE(chosen.fps);
    EXPECT_FALSE(choose_rtss_app({}, 1).process_pid);
}

// A fake mapping: shows at most the asked number of bytes, like the real one.
RtssReader::MappingReader fake_mapping(std::optional<Image> image) {
    return [image](std::size_t max_bytes, const RtssReader::Visit& visit) {
        if (!image) return false;
        visit(std::span<const unsigned char>(*image).first(std::min(max_bytes, image->size())));
        return true;
    };
}

TEST(RtssReaderTest, ReadAvailableAndList) {
    RtssReader none({}, fake_mapping(std::nullopt));
    EXPECT_FALSE(none.available());
    EXPECT_FALSE(none.read());
    EXPECT_TRUE(none.list_apps().empty());

    RtssReader old({}, fake_mapping(make_image(sample_entries(), 12416, 96, 0, 0x0001FFFF)));
    EXPECT_TRUE(old.available());
    ASSERT_TRUE(old.read());
    EXPECT_FALSE(old.read()->process_pid);  // online, no game

    long long foreground = 1111;
    RtssReader live([&] { return std::optional<long long>(foreground); }, fake_mapping(make_image(sample_entries())));
    EXPECT_EQ(live.list_apps().size(), 4u);
    EXPECT_EQ(live.read()->process_pid, 1111);
    EXPECT_EQ(live.read(2222)->process_pid, 2222);
    foreground = 77;
    EXPECT_EQ(live.read()->process_pid, 3333);

    RtssReader throwing([]() -> std::optional<long long> { throw std::runtime_error("x"); },
                        fake_mapping(make_image(sample_entries())));
    EXPECT_EQ(throwing.read()->process_pid, 3333);
}

#ifdef _WIN32
// Publishes a mapping under the real name, as RTSS does, for as long as it lives.
class PublishedMapping {
public:
    explicit PublishedMapping(const Image& image, std::size_t size) {
        _handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                     L"RTSSSharedMemoryV2");
        if (!_handle) return;
        void* view = MapViewOfFile(_handle, FILE_MAP_WRITE, 0, 0, size);
        if (!view) return;
        std::memcpy(view, image.data(), std::min(size, image.size()));
        UnmapViewOfFile(view);
    }
    ~PublishedMapping() {
        if (_handle) CloseHandle(_handle);
    }
    bool ok() const { return _handle != nullptr; }

private:
    HANDLE _handle = nullptr;
};

TEST(RtssReaderWindows, ReadsThePublishedMapping) {
    RtssReader reader([] { return std::optional<long long>(1111); });
    EXPECT_FALSE(reader.available());
    EXPECT_FALSE(reader.read());
    {
        // The mapping ends 100 bytes into the fifth entry, on a page boundary
        // (views are whole pages): the header's array reaches beyond it.
        const std::uint32_t offset = 13 * 4096 - 100 - 4 * 12416;
        const std::size_t size = 13 * 4096;
        auto image = make_image(sample_entries(), 12416, offset);
        PublishedMapping published(image, size);
        ASSERT_TRUE(published.ok());
        EXPECT_TRUE(reader.available());
        auto apps = reader.list_apps();
        ASSERT_EQ(apps.size(), 3u);
        EXPECT_EQ(apps[0].process_name, "explorer.exe");
        auto m = reader.read();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->process_pid, 1111);
        EXPECT_EQ(m->process_name, "Foo-Win64-Shipping.exe");
        EXPECT_DOUBLE_EQ(*m->fps, 60.0);
        EXPECT_EQ(reader.read(0)->process_pid, 2222);
    }
    {
        // Five entries in memory, but the header's array holds four.
        auto image = make_image(sample_entries(), 12416, 96, 4, 0x00020015, 96 + 5 * 12416);
        PublishedMapping published(image, image.size());
        ASSERT_TRUE(published.ok());
        EXPECT_EQ(reader.list_apps().size(), 3u);
        EXPECT_EQ(reader.read()->process_pid, 1111);
        EXPECT_EQ(reader.read(0)->process_pid, 2222);
    }
    {
        // Header claims 100000 entries: RTSS online, no entries read.
        auto image = make_image(sample_entries(), 12416, 96, 100000, 0x00020015, 96 + 5 * 12416);
        PublishedMapping published(image, image.size());
        ASSERT_TRUE(published.ok());
        EXPECT_TRUE(reader.available());
        EXPECT_TRUE(reader.list_apps().empty());
        ASSERT_TRUE(reader.read());
        EXPECT_FALSE(reader.read()->process_pid);
    }
    EXPECT_FALSE(reader.available());
}
#endif

}  // namespace
}  // namespace velmora::telemetry
