// A tiny child program for the process-runner tests. Commands run in order:
//   args A B ...   print every following argument as "<length>:<bytes>\n"
//   out N / err N  write N bytes to standard output / standard error
//   text S         write S and a newline to standard output
//   cat            copy standard input to standard output
//   lines N        write N lines "line <i>", flushing each
//   sleep S        sleep S seconds (fractions allowed)
//   cwd            print the working folder
//   touch P        create the file P
//   exit C         end with exit code C
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

static std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    // The wide command line as the parent built it, without the ANSI code page in between.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
        out.push_back(s);
    }
    LocalFree(wide);
    return out;
}
#else
static std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }
#endif

static void write_bytes(std::FILE* f, long long n) {
    std::string chunk(65536, 'x');
    while (n > 0) {
        auto k = static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(chunk.size())));
        if (std::fwrite(chunk.data(), 1, k, f) != k) return;
        n -= static_cast<long long>(k);
    }
    std::fflush(f);
}

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    auto args = arguments(argc, argv);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& cmd = args[i];
        const std::string next = i + 1 < args.size() ? args[i + 1] : "";
        if (cmd == "args") {
            for (std::size_t j = i + 1; j < args.size(); ++j) std::printf("%zu:%s\n", args[j].size(), args[j].c_str());
            std::fflush(stdout);
            break;
        } else if (cmd == "out") {
            write_bytes(stdout, std::atoll(next.c_str()));
            ++i;
        } else if (cmd == "err") {
            write_bytes(stderr, std::atoll(next.c_str()));
            ++i;
        } else if (cmd == "text") {
            std::printf("%s\n", next.c_str());
            std::fflush(stdout);
            ++i;
        } else if (cmd == "cat") {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
            std::fflush(stdout);
        } else if (cmd == "lines") {
            long long n = std::atoll(next.c_str());
            for (long long k = 0; k < n; ++k) {
                std::printf("line %lld\n", k);
                std::fflush(stdout);
            }
            ++i;
        } else if (cmd == "sleep") {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(next.c_str())));
            ++i;
        } else if (cmd == "cwd") {
            std::printf("%s\n", std::filesystem::current_path().string().c_str());
            std::fflush(stdout);
        } else if (cmd == "touch") {
            if (std::FILE* f = std::fopen(next.c_str(), "wb")) std::fclose(f);
            ++i;
        } else if (cmd == "exit") {
            std::fflush(stdout);
            return std::atoi(next.c_str());
        } else {
            std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
            return 99;
        }
    }
    return 0;
}
