// Stands in for a Chromium-family browser in the PDF tests: records its
// arguments and prints (or fails to print) the page as FAKE_BROWSER_MODE says.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* mode_env = std::getenv("FAKE_BROWSER_MODE");
    std::string mode = mode_env ? mode_env : "ok";
    if (const char* log = std::getenv("FAKE_BROWSER_LOG")) {
        std::ofstream out(log, std::ios::app);
        for (const auto& a : args) out << a << "\n";
        out << "---\n";
    }
    std::string pdf;
    bool new_headless = false;
    for (const auto& a : args) {
        if (a.rfind("--print-to-pdf=", 0) == 0) pdf = a.substr(15);
        if (a == "--headless=new") new_headless = true;
    }
    if (mode == "old-only" && new_headless) {
        std::fprintf(stderr, "unknown switch --headless=new\n");
        return 1;
    }
    if (mode == "fail") {
        std::fprintf(stderr, "  GPU process isn't usable. Goodbye.  \n");
        return 3;
    }
    if (mode == "stdout-only") {
        std::printf("printed nothing\n");
        return 0;
    }
    if (pdf.empty()) return 2;
    std::ofstream file(pdf, std::ios::binary);
    if (mode == "tiny") {
        file << "%PDF-1.4\n";
        return 0;
    }
    file << "%PDF-1.4\n%fake\n" << std::string(200, 'x') << "\n%%EOF\n";
    return 0;
}
