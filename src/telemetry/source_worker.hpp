#pragma once
// The background thread of a telemetry source is the one poll loop of the
// program (platform/poll_loop.hpp): one step of work, then the pause the
// step asked for, until stopped.
#include "platform/poll_loop.hpp"

namespace velmora::telemetry {

using SourceWorker = platform::PollLoop;

}  // namespace velmora::telemetry
