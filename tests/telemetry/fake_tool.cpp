// A stand-in for the command-line tools the telemetry sources run (nvidia-smi,
// PresentMon). Behaviour comes from environment variables so one program
// serves every test:
//   VELMORA_FAKE_ARGS_OUT  file that receives the arguments, one per line
//   VELMORA_FAKE_OUTPUT    file whose bytes are printed to standard output
//   VELMORA_FAKE_REPEAT    print the output this many times (default 1)
//   VELMORA_FAKE_FLOOD_MB  then print this many MiB of one endless line
//   VELMORA_FAKE_HANG_SEC  then stay alive this long before exiting
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (const char* out = env("VELMORA_FAKE_ARGS_OUT")) {
        std::ofstream f(out, std::ios::binary);
        for (int i = 1; i < argc; ++i) f << argv[i] << "\n";
    }
    if (const char* path = env("VELMORA_FAKE_OUTPUT")) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        int repeat = env("VELMORA_FAKE_REPEAT") ? std::atoi(env("VELMORA_FAKE_REPEAT")) : 1;
        for (int i = 0; i < repeat; ++i) std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (const char* mb = env("VELMORA_FAKE_FLOOD_MB")) {
        std::string chunk(1 << 16, 'x');
        for (long i = 0, n = std::atol(mb) * 16; i < n; ++i)
            if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) break;
        std::fflush(stdout);
    }
    if (const char* hang = env("VELMORA_FAKE_HANG_SEC"))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(hang)));
    return 0;
}
