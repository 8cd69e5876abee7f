#pragma once
// Helpers every test may use.
#include <filesystem>
#include <string>

namespace velmora::test {

// tests/fixtures (from the VELMORA_FIXTURES variable ctest sets, else found
// relative to the source tree).
std::filesystem::path fixtures_dir();
// The folder the test executable was built in (helper programs live there).
std::filesystem::path test_bin_dir();

// A fresh empty folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

// Writes a file (creating its folders); for building small fixture trees.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_text(const std::filesystem::path& path);

}  // namespace velmora::test
