// The OpenGL side of the frame probe, for LD_PRELOAD: timestamps every
// glXSwapBuffers and eglSwapBuffers and forwards to the real one. Programs
// that look the swap call up through glXGetProcAddress(ARB) or
// eglGetProcAddress get this wrapper too.
#include <dlfcn.h>

#include <cstring>

#include "probe/frame_limiter.hpp"
#include "probe/ring_writer.hpp"

#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Our own declarations of the few GLX/EGL types involved: opaque handles.
using GlxSwap = void (*)(void* display, unsigned long drawable);
using EglSwap = unsigned int (*)(void* display, void* surface);
using AnyFunction = void (*)();
using GlxGetProc = AnyFunction (*)(const unsigned char* name);
using EglGetProc = AnyFunction (*)(const char* name);

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

VELMORA_EXPORT void glXSwapBuffers(void* display, unsigned long drawable) {
    static const GlxSwap real = next_symbol<GlxSwap>("glXSwapBuffers");
    if (auto* limiter = velmora::probe::process_frame_limiter()) limiter->wait();
    velmora::probe::stamp_present(velmora::probe::FrameApi::GLX);
    if (real) real(display, drawable);
}

VELMORA_EXPORT unsigned int eglSwapBuffers(void* display, void* surface) {
    static const EglSwap real = next_symbol<EglSwap>("eglSwapBuffers");
    if (auto* limiter = velmora::probe::process_frame_limiter()) limiter->wait();
    velmora::probe::stamp_present(velmora::probe::FrameApi::EGL);
    return real ? real(display, surface) : 0u;
}

namespace {

AnyFunction glx_lookup(const char* real_name, const unsigned char* name) {
    if (name && std::strcmp(reinterpret_cast<const char*>(name), "glXSwapBuffers") == 0)
        return reinterpret_cast<AnyFunction>(&glXSwapBuffers);
    auto real = next_symbol<GlxGetProc>(real_name);
    return real ? real(name) : nullptr;
}

}  // namespace

VELMORA_EXPORT AnyFunction glXGetProcAddress(const unsigned char* name) {
    return glx_lookup("glXGetProcAddress", name);
}

VELMORA_EXPORT AnyFunction glXGetProcAddressARB(const unsigned char* name) {
    return glx_lookup("glXGetProcAddressARB", name);
}

VELMORA_EXPORT AnyFunction eglGetProcAddress(const char* name) {
    if (name && std::strcmp(name, "eglSwapBuffers") == 0) return reinterpret_cast<AnyFunction>(&eglSwapBuffers);
    static const EglGetProc real = next_symbol<EglGetProc>("eglGetProcAddress");
    return real ? real(name) : nullptr;
}
