#include "telemetry/nvidia_gpu.hpp"

#include "platform/nvml.hpp"

namespace velmora::telemetry {

NvidiaGpuOptions default_nvidia_gpu_options() {
    NvidiaGpuOptions o;
    o.nvml_candidates = platform::nvml_library_candidates();
    o.smi_tool = find_nvidia_smi();
    return o;
}

NvidiaGpuReader::NvidiaGpuReader(NvidiaGpuOptions options)
    : _options(std::move(options)),
      _smi(_options.smi_interval_sec, _options.smi_tool, _options.clock ? *_options.clock : common::system_clock()) {
    if (_options.asleep) _smi.set_sleep_gate(_options.asleep);
}

NvidiaGpuReader::~NvidiaGpuReader() { stop(); }

void NvidiaGpuReader::_load_nvml() {
    _nvml_tried = true;
    std::string error;
    _nvml = platform::Nvml::load(_options.nvml_candidates, error);
    if (_nvml) {
        _backend = Backend::NVML;
        return;
    }
    _backend = _options.smi_tool ? Backend::NVIDIA_SMI : Backend::NONE;
    if (_options.log)
        _options.log("NVML not loaded (" + error + "); " +
                     (_options.smi_tool ? std::string("nvidia-smi takes over") : std::string("no nvidia-smi either")));
    if (_started) _smi.start();
}

void NvidiaGpuReader::start() {
    if (_started) return;
    _started = true;
    if (_options.asleep && _options.asleep()) return;  // loading NVML would wake the card
    if (!_nvml_tried)
        _load_nvml();
    else if (_backend == Backend::NVIDIA_SMI)
        _smi.start();
}

void NvidiaGpuReader::stop() {
    _started = false;
    _smi.stop();
}

std::optional<NvidiaSmiMetrics> NvidiaGpuReader::read() {
    if (_options.asleep && _options.asleep()) {
        NvidiaSmiMetrics m;
        m.asleep = true;
        return m;
    }
    if (!_nvml_tried) _load_nvml();
    if (_nvml) {
        auto r = _nvml->read(0);
        if (!r) return std::nullopt;
        NvidiaSmiMetrics m;
        m.gpu_temp_c = r->temp_c;
        m.gpu_load_pct = r->load_pct;
        m.vram_used_mb = r->vram_used_mb;
        m.vram_total_mb = r->vram_total_mb;
        m.gpu_core_clock_mhz = r->core_clock_mhz;
        m.gpu_power_w = r->power_w;
        m.gpu_power_limit_w = r->power_limit_w;
        m.gpu_throttle_reasons = r->throttle_reasons;
        return m;
    }
    if (_backend == Backend::NVIDIA_SMI) return _smi.read();
    return std::nullopt;
}

}  // namespace velmora::telemetry
