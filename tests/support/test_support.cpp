#include "support/test_support.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velmora::test {
namespace fs = std::filesystem;

fs::path fixtures_dir() {
    if (const char* env = std::getenv("VELMORA_FIXTURES")) return fs::path(env);
    return fs::path(__FILE__).parent_path().parent_path() / "fixtures";
}

fs::path test_bin_dir() {
    if (const char* env = std::getenv("VELMORA_TEST_BIN")) return fs::path(env);
    return fs::current_path();
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = fs::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto name = "velmora-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
        std::error_code ec;
        if (fs::create_directory(base / name, ec)) {
            _path = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(_path, ec);
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace velmora::test
