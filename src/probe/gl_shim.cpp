// The OpenGL side of the frame probe, for LD_PRELOAD: timestamps every
// glXSwapBuffers and eglSwapBuffers and forwards to the real one, with the
// overlay drawn first when it is on; context destruction is seen so that the
// overlay's objects go with their context. Programs that look these calls up
// through glXGetProcAddress(ARB) or eglGetProcAddress get the wrappers too.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "probe/frame_limiter.hpp"
#include "probe/overlay_gl.hpp"
#include "probe/ring_writer.hpp"

#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Our own declarations of the few GLX/EGL types involved: opaque handles.
using GlxSwap = void (*)(void* display, unsigned long drawable);
using EglSwap = unsigned int (*)(void* display, void* surface);
using GlxDestroy = void (*)(void* display, void* context);
using EglDestroy = unsigned int (*)(void* display, void* context);
using AnyFunction = void (*)();
using GlxGetProc = AnyFunction (*)(const unsigned char* name);
using EglGetProc = AnyFunction (*)(const char* name);

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The options are read when the library is loaded, so that no swap reads a file.
__attribute__((constructor)) void resolve_options_at_load() { velmora::probe::process_frame_limiter(); }

}  // namespace

VELMORA_EXPORT void glXSwapBuffers(void* display, unsigned long drawable) {
    static const GlxSwap real = next_symbol<GlxSwap>("glXSwapBuffers");
    if (velmora::probe::gl_overlay_enabled())
        velmora::probe::gl_overlay_before_swap(velmora::probe::GlWindowSystem::GLX, display, drawable);
    if (auto* limiter = velmora::probe::process_frame_limiter()) limiter->wait();
    velmora::probe::stamp_present(velmora::probe::FrameApi::GLX);
    if (real) real(display, drawable);
}

VELMORA_EXPORT unsigned int eglSwapBuffers(void* display, void* surface) {
    static const EglSwap real = next_symbol<EglSwap>("eglSwapBuffers");
    if (velmora::probe::gl_overlay_enabled())
        velmora::probe::gl_overlay_before_swap(velmora::probe::GlWindowSystem::EGL, display,
                                               reinterpret_cast<std::uintptr_t>(surface));
    if (auto* limiter = velmora::probe::process_frame_limiter()) limiter->wait();
    velmora::probe::stamp_present(velmora::probe::FrameApi::EGL);
    return real ? real(display, surface) : 0u;
}

VELMORA_EXPORT void glXDestroyContext(void* display, void* context) {
    static const GlxDestroy real = next_symbol<GlxDestroy>("glXDestroyContext");
    if (velmora::probe::gl_overlay_enabled())
        velmora::probe::gl_overlay_context_destroying(velmora::probe::GlWindowSystem::GLX, context);
    if (real) real(display, context);
}

VELMORA_EXPORT unsigned int eglDestroyContext(void* display, void* context) {
    static const EglDestroy real = next_symbol<EglDestroy>("eglDestroyContext");
    if (velmora::probe::gl_overlay_enabled())
        velmora::probe::gl_overlay_context_destroying(velmora::probe::GlWindowSystem::EGL, context);
    return real ? real(display, context) : 0u;
}

namespace {

AnyFunction glx_lookup(const char* real_name, const unsigned char* name) {
    if (name && std::strcmp(reinterpret_cast<const char*>(name), "glXSwapBuffers") == 0)
        return reinterpret_cast<AnyFunction>(&glXSwapBuffers);
    if (name && std::strcmp(reinterpret_cast<const char*>(name), "glXDestroyContext") == 0)
        return reinterpret_cast<AnyFunction>(&glXDestroyContext);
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
    if (name && std::strcmp(name, "eglDestroyContext") == 0) return reinterpret_cast<AnyFunction>(&eglDestroyContext);
    static const EglGetProc real = next_symbol<EglGetProc>("eglGetProcAddress");
    return real ? real(name) : nullptr;
}
