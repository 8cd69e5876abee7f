#pragma once
// The parts of the process runner that are the same on every platform, shared
// by the Linux and Windows runners (not for use outside them).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace velmora::platform::detail {

// The platform's runner behind run_process, which turns anything it throws
// into a result with the error text.
ProcessResult run_process_native(const std::vector<std::string>& argv, const ProcessOptions& options);

// The time limit a run's deadline is computed from, in seconds: NaN or a
// negative request give no time at all, and the cap keeps the deadline
// arithmetic finite.
double effective_timeout(double requested_sec);

// A child's output bytes, cut into lines as they arrive.
class LineBuffer {
public:
    void append(const char* data, std::size_t size) { _buffer.append(data, size); }
    // The next line without its line ending: LF ends a line and a CR before it
    // is dropped; a line longer than `max_line` (at least 1) is cut there; at
    // the end of the output what is left is the last line. Absent while more
    // output is needed, or at the end once nothing is left.
    std::optional<std::string> next(std::size_t max_line, bool at_end);

private:
    std::string take(std::size_t length, std::size_t consumed);
    std::string _buffer;
};

}  // namespace velmora::platform::detail
