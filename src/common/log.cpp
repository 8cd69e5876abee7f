#include "common/log.hpp"

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace velmora::common {
namespace {

struct LogState {
    std::mutex lock;
    std::shared_ptr<spdlog::logger> logger;
    std::vector<std::string> secrets;
    std::set<std::string> caught;  // "where: what" already logged by log_caught
};

// A fault that repeats on every poll is logged once; past this many distinct
// ones nothing new is remembered (or logged) so memory stays bounded.
constexpr std::size_t MAX_CAUGHT_KINDS = 512;

void log_once(LogLevel level, std::string text);

LogState& state() {
    static LogState s;
    return s;
}

spdlog::level::level_enum to_spd(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG:
            return spdlog::level::debug;
        case LogLevel::INFO:
            return spdlog::level::info;
        case LogLevel::WARN:
            return spdlog::level::warn;
        case LogLevel::ERR:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

// Below this a "secret" would blank ordinary words of every message.
constexpr std::size_t MIN_SECRET_LENGTH = 8;

std::string clean(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    // One message, one line: a newline or escape in outside text must not
    // forge a log line or drive a terminal.
    for (auto& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return out;
}

}  // namespace

std::optional<std::string> init_log(const LogOptions& options) {
    std::vector<spdlog::sink_ptr> sinks;
    std::optional<std::string> problem;
    try {
        if (options.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (options.file) {
        try {
            std::error_code ec;
            std::filesystem::create_directories(options.file->parent_path(), ec);
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                options.file->string(), options.max_bytes, options.max_files));
        } catch (const std::exception& e) {
            problem = std::string("log file: ") + e.what();
        }
    }
    try {
        auto logger = std::make_shared<spdlog::logger>("velmora", sinks.begin(), sinks.end());
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v");
        logger->set_level(to_spd(options.level));
        logger->flush_on(spdlog::level::info);
        std::lock_guard g(state().lock);
        if (state().logger) state().logger->flush();
        state().logger = std::move(logger);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    return problem;
}

void shutdown_log() {
    std::lock_guard g(state().lock);
    if (state().logger) {
        try {
            state().logger->flush();
        } catch (...) {
        }
    }
    state().logger.reset();
}

void add_log_secret(std::string_view secret) {
    if (secret.size() < MIN_SECRET_LENGTH) return;
    std::lock_guard g(state().lock);
    for (const auto& s : state().secrets)
        if (s == secret) return;
    state().secrets.emplace_back(secret);
}

void log_message(LogLevel level, std::string_view text) {
    try {
        std::shared_ptr<spdlog::logger> logger;
        std::string line;
        {
            std::lock_guard g(state().lock);
            if (!state().logger) return;
            logger = state().logger;
            line = clean(text, state().secrets);
        }
        logger->log(to_spd(level), line);
    } catch (...) {
        // A log that cannot be written must never take the program down.
    }
}

namespace {
void log_once(LogLevel level, std::string text) {
    {
        std::lock_guard g(state().lock);
        // Nothing is remembered while no log is open: the first open log still gets the line.
        if (!state().logger) return;
        if (state().caught.count(text) || state().caught.size() >= MAX_CAUGHT_KINDS) return;
        state().caught.insert(text);
    }
    log_message(level, text);
}
}  // namespace

void log_caught(std::string_view where) noexcept {
    try {
        auto current = std::current_exception();
        if (!current) {
            log_once(LogLevel::ERR, fmt::format("{}: failed", where));
            return;
        }
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            log_once(LogLevel::ERR, fmt::format("{}: {}", where, e.what()));
        } catch (...) {
            log_once(LogLevel::ERR, fmt::format("{}: unknown exception", where));
        }
    } catch (...) {
    }
}

void StateLog::ok() {
    bool report = false;
    {
        std::lock_guard g(_lock);
        report = _known && _failing;
        _known = true;
        _failing = false;
        _reason.clear();
    }
    if (report) log_message(LogLevel::INFO, fmt::format("{}: available again", _source));
}

void StateLog::failed(std::string_view reason, LogLevel level) {
    bool report = false;
    {
        std::lock_guard g(_lock);
        report = !_failing || _reason != reason;
        _known = true;
        _failing = true;
        _reason.assign(reason);
    }
    if (report) log_message(level, fmt::format("{}: {}", _source, reason));
}

}  // namespace velmora::common
