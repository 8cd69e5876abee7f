// The sensor bridge's reply frames: what the shim sends decodes to the same
// tree, and no damaged frame ever reads outside its bytes or crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/lhm_shim_protocol.hpp"

namespace velmora::platform {
namespace {

ShimReply sample_tree() {
    ShimReply r;
    r.kind = ShimReplyKind::Tree;
    TreeHardware board{HardwareKind::Motherboard, "Gigabyte GA-880G-UD3H", {}, {}};
    board.sub_hardware.push_back(
        {HardwareKind::Motherboard, "ITE IT8718F", {{"Temperatura do sistema", SensorType::Temperature, 41.0}}, {}});
    board.sub_hardware.push_back(
        {HardwareKind::Motherboard, "ITE IT8792E", {{"CPU", SensorType::Temperature, 36.0}}, {}});
    r.tree.push_back(std::move(board));
    r.tree.push_back({HardwareKind::Cpu,
                      "13th Gen Intel Core i5-13400",
                      {{"Pacote da CPU", SensorType::Temperature, 63.0},
                       {"CPU Core #1 Distance to TjMax", SensorType::Temperature, std::nullopt},
                       {"核心温度 (最大)", SensorType::Temperature, std::numeric_limits<double>::quiet_NaN()},
                       {"CPU Package", SensorType::Power, 13.9577},
                       {"Fan", SensorType::Other, 1068.0}},
                      {}});
    r.tree.push_back({HardwareKind::GpuIntel, "", {}, {}});
    return r;
}

void expect_same(const SensorTree& a, const SensorTree& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].name, b[i].name);
        ASSERT_EQ(a[i].sensors.size(), b[i].sensors.size());
        for (std::size_t j = 0; j < a[i].sensors.size(); ++j) {
            const auto& x = a[i].sensors[j];
            const auto& y = b[i].sensors[j];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.type, y.type);
            ASSERT_EQ(x.value.has_value(), y.value.has_value()) << x.name;
            if (x.value) {
                EXPECT_TRUE(*x.value == *y.value || (std::isnan(*x.value) && std::isnan(*y.value))) << x.name;
            }
        }
        expect_same(a[i].sub_hardware, b[i].sub_hardware);
    }
}

TEST(LhmShimProtocol, EveryReplyKindRoundTrips) {
    auto tree = sample_tree();
    auto bytes = encode_shim_reply(tree);
    ShimReply got;
    std::string error;
    ASSERT_TRUE(decode_shim_reply(bytes.data(), bytes.size(), got, error)) << error;
    EXPECT_EQ(got.kind, ShimReplyKind::Tree);
    expect_same(got.tree, tree.tree);

    ShimReply failure;
    failure.message = "Não foi possível carregar o driver";
    bytes = encode_shim_reply(failure);
    ASSERT_TRUE(decode_shim_reply(bytes.data(), bytes.size(), got, error)) << error;
    EXPECT_EQ(got.kind, ShimReplyKind::Failure);
    EXPECT_EQ(got.message, failure.message);

    ShimReply opened;
    opened.kind = ShimReplyKind::Opened;
    bytes = encode_shim_reply(opened);
    EXPECT_EQ(bytes.size(), SHIM_HEADER_SIZE);
    ASSERT_TRUE(decode_shim_reply(bytes.data(), bytes.size(), got, error)) << error;
    EXPECT_EQ(got.kind, ShimReplyKind::Opened);
}

// Bytes laid down by hand, as the shim writes them, so the layout itself is pinned.
TEST(LhmShimProtocol, LayoutIsLittleEndianWithSizedStrings) {
    const std::vector<std::uint8_t> frame = {'V',  'L', 'H', 'M', 1, 2, 0, 0, 23, 0, 0, 0,  // header, body 23 bytes
                                             1,    0,                                       // one item
                                             0,    1,   0,   'C',                           // Cpu "C"
                                             1,    0,                                       // one sensor
                                             1,    0,   'T', 0,   1, 0, 0, 0, 0,  0, 0, 0x4F,
                                             0x40,      // "T" Temperature = 62.0
                                             0,    0};  // no sub-items
    ShimReply got;
    std::string error;
    ASSERT_TRUE(decode_shim_reply(frame.data(), frame.size(), got, error)) << error;
    ASSERT_EQ(got.tree.size(), 1u);
    EXPECT_EQ(got.tree[0].kind, HardwareKind::Cpu);
    EXPECT_EQ(got.tree[0].name, "C");
    ASSERT_EQ(got.tree[0].sensors.size(), 1u);
    EXPECT_EQ(got.tree[0].sensors[0].name, "T");
    EXPECT_EQ(got.tree[0].sensors[0].value, 62.0);
    EXPECT_EQ(encode_shim_reply(got), frame);
}

TEST(LhmShimProtocol, MalformedFramesAreRefused) {
    auto good = encode_shim_reply(sample_tree());
    auto with = [&](std::size_t at, std::uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    auto longer = good;
    longer.push_back(0);
    longer[8] = static_cast<std::uint8_t>(longer[8] + 1);  // header agrees; the tree ends early
    // Nine levels of single items: one more than the frame may carry.
    ShimReply deep;
    deep.kind = ShimReplyKind::Tree;
    TreeHardware leaf{HardwareKind::Other, "x", {}, {}};
    for (int i = 0; i < SHIM_MAX_DEPTH; ++i) {
        TreeHardware parent{HardwareKind::Other, "x", {}, {}};
        parent.sub_hardware.push_back(std::move(leaf));
        leaf = std::move(parent);
    }
    deep.tree.push_back(std::move(leaf));
    // A count of 65535 items in a frame with room for almost none.
    const std::vector<std::uint8_t> huge_count = {'V', 'L', 'H', 'M', 1, 2, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"magic", with(0, 'X')},
        {"version", with(4, 2)},
        {"reserved", with(6, 1)},
        {"kind", with(5, 9)},
        {"body length", with(8, static_cast<std::uint8_t>(good[8] + 1))},
        {"trailing byte", longer},
        {"too deep", encode_shim_reply(deep)},
        {"item count", huge_count},
        {"hardware kind", with(14, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShimReply got;
        std::string error;
        EXPECT_FALSE(decode_shim_reply(c.bytes.data(), c.bytes.size(), got, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(got.tree.empty());
    }
}

// Every cut and every single-byte change of a real frame: decoding either
// fails with a reason or gives a well-formed reply; never more.
TEST(LhmShimProtocol, CutAndDamagedFramesNeverCrash) {
    auto good = encode_shim_reply(sample_tree());
    for (std::size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes, so that the sanitizer sees any read past it.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        ShimReply got;
        std::string error;
        EXPECT_FALSE(decode_shim_reply(cut.data(), cut.size(), got, error)) << n;
    }
    int refused = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto bad = good;
            bad[i] ^= flip;
            ShimReply got;
            std::string error;
            if (!decode_shim_reply(bad.data(), bad.size(), got, error)) {
                EXPECT_FALSE(error.empty());
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velmora::platform
