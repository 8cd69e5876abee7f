// The ICMP echo channel against this machine's loopback (the test runs in a
// network namespace of its own where ICMP datagram sockets are allowed; see
// with_ping_sockets.sh), and a refused channel.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/icmp_echo.hpp"

namespace velmora::platform {
namespace {

TEST(IcmpEcho, LoopbackReplies) {
    auto echo = open_icmp_echo();
    ASSERT_NE(echo, nullptr) << "the ICMP channel was refused";
    struct Case {
        int payload;
    };
    for (const Case c : {Case{32}, Case{0}, Case{1472}, Case{65500}}) {
        auto r = echo->echo("127.0.0.1", c.payload, 2000);
        EXPECT_EQ(r.status, EchoStatus::reply) << c.payload;
        EXPECT_GE(r.rtt_ms, 0.0);
    }
    // One channel serves echo after echo; a name resolves as ping resolves it.
    EXPECT_EQ(echo->echo("localhost", 32, 2000).status, EchoStatus::reply);
    // Not IPv4: left to the ping command.
    EXPECT_EQ(echo->echo("::1", 32, 2000).status, EchoStatus::unsupported);
}

TEST(IcmpEcho, RefusedSocketGivesNoChannel) {
    int asked = 0;
    auto echo = open_icmp_echo([&](int, int, int) {
        ++asked;
        errno = EACCES;  // outside net.ipv4.ping_group_range
        return -1;
    });
    EXPECT_EQ(echo, nullptr);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace velmora::platform
