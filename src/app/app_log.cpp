#include "app/app_log.hpp"

#include "common/log.hpp"
#include "config/paths.hpp"
#include "version/version.hpp"

namespace velmora::app {

void start_log(const char* program) {
    common::LogOptions options;
    options.file = config::user_data_dir() / "velmora.log";
#ifdef VELMORA_LOG_TO_STDERR
    options.to_stderr = true;
    options.level = common::LogLevel::DEBUG;
#endif
    auto problem = common::init_log(options);
    common::log_info("{} {} started", program, version::VERSION);
    if (problem) common::log_warn("log: {}", *problem);
}

}  // namespace velmora::app
