#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

struct Vector {
    std::string input;
    const char* hex;
};

// FIPS 180-2 / NIST CAVS known answers.
const Vector VECTORS[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {std::string("\x00\x01\xff\x80", 4), "dfb8b48c3a682a28b07b529062dbcf4b24bff460c9516d2cc68c857601ba99fb"},
};

TEST(Sha256Test, KnownVectorsInOnePiece) {
    for (const auto& v : VECTORS) {
        EXPECT_EQ(Sha256::hex_of(v.input), v.hex) << "input of " << v.input.size() << " bytes";
    }
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheSameDigest) {
    const std::string& big = VECTORS[3].input;
    for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 262144u}) {
        Sha256 h;
        for (std::size_t off = 0; off < big.size(); off += piece)
            h.update(big.data() + off, std::min(piece, big.size() - off));
        EXPECT_EQ(h.final_hex(), VECTORS[3].hex) << "piece " << piece;
    }
}

TEST(Sha256Test, EmptyUpdatesChangeNothing) {
    Sha256 h;
    h.update("", 0);
    h.update(VECTORS[4].input);
    h.update(nullptr, 0);
    EXPECT_EQ(h.final_hex(), VECTORS[4].hex);
}

TEST(Sha256Test, FinalStartsAFreshDigest) {
    Sha256 h;
    h.update("junk");
    (void)h.final();
    h.update("abc");
    EXPECT_EQ(h.final_hex(), VECTORS[1].hex);
    EXPECT_EQ(h.final_hex(), VECTORS[0].hex);
}

TEST(Sha256Test, MovedHasherKeepsItsState) {
    Sha256 a;
    a.update("ab");
    Sha256 b = std::move(a);
    b.update("c");
    EXPECT_EQ(b.final_hex(), VECTORS[1].hex);
}

}  // namespace
}  // namespace velmora::platform
