// A session recording as read back after a crash or from a foreign disk: any
// bytes behind the magic, framed records, CRCs and the binary poll layout.
#include "fuzz_support.hpp"
#include "session/session_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(velmora::session::SESSION_MAGIC);
    bytes.append(velmora::fuzz::as_text(data, size));
    auto r = velmora::session::parse_session(bytes);
    if (r.session && r.kept_bytes + r.dropped_bytes != bytes.size()) __builtin_trap();
    return 0;
}
