// A stand-in for NVIDIA's management library: the entry points the program
// uses, with fixed readings of one GPU, and a log of every call so tests can
// tell whether the card was asked at all. Tests reach the log through
// fake_nvml_log / fake_nvml_reset (the library is the same one the program
// loaded, so the state is shared).
#include <string>

namespace {

std::string g_log;
int g_init_result = 0;

void note(const char* name) {
    if (!g_log.empty()) g_log += ',';
    g_log += name;
}

struct Utilization {
    unsigned int gpu, memory;
};
struct Memory {
    unsigned long long total, free, used;
};

int g_device_tag = 0;  // handles point here
// nvmlClocksThrottleReasonGpuIdle | SwPowerCap: a card held at its power limit.
unsigned long long g_throttle = 0x1 | 0x4;
bool g_throttle_supported = true;

}  // namespace

extern "C" {

int nvmlInit_v2() {
    note("init");
    return g_init_result;
}
int nvmlShutdown() {
    note("shutdown");
    return 0;
}
int nvmlDeviceGetCount_v2(unsigned int* n) {
    note("count");
    *n = 1;
    return 0;
}
int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
    note("handle");
    if (index != 0) return 2;  // NVML_ERROR_INVALID_ARGUMENT
    *device = &g_device_tag;
    return 0;
}
int nvmlDeviceGetTemperature(void*, int sensor, unsigned int* c) {
    note("temperature");
    if (sensor != 0) return 2;
    *c = 61;
    return 0;
}
int nvmlDeviceGetUtilizationRates(void*, Utilization* u) {
    note("utilization");
    u->gpu = 87;
    u->memory = 40;
    return 0;
}
int nvmlDeviceGetMemoryInfo(void*, Memory* m) {
    note("memory");
    m->total = 8ull << 30;
    m->used = 3ull << 30;
    m->free = m->total - m->used;
    return 0;
}
int nvmlDeviceGetClockInfo(void*, int type, unsigned int* mhz) {
    note("clock");
    if (type != 0) return 2;
    *mhz = 1845;
    return 0;
}
int nvmlDeviceGetPowerUsage(void*, unsigned int* mw) {
    note("power");
    *mw = 142500;
    return 0;
}

int nvmlDeviceGetEnforcedPowerLimit(void*, unsigned int* mw) {
    note("power_limit");
    *mw = 220000;
    return 0;
}
int nvmlDeviceGetCurrentClocksThrottleReasons(void*, unsigned long long* reasons) {
    note("throttle");
    if (!g_throttle_supported) return 3;  // NVML_ERROR_NOT_SUPPORTED
    *reasons = g_throttle;
    return 0;
}

const char* fake_nvml_log() { return g_log.c_str(); }
void fake_nvml_reset(int init_result) {
    g_log.clear();
    g_init_result = init_result;
    g_throttle = 0x1 | 0x4;
    g_throttle_supported = true;
}
// The reasons the next calls report; `supported` false makes the call fail.
void fake_nvml_set_throttle(unsigned long long reasons, bool supported) {
    g_throttle = reasons;
    g_throttle_supported = supported;
}

}  // extern "C"
