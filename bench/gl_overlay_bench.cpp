// Cost of the OpenGL overlay per frame on Mesa's software renderer: a frame
// of a stand-in game (a clear, then glXSwapBuffers) without and with the
// overlay's work before the swap (its state saved and restored, the panel
// rebuilt and drawn), each frame finished (glFinish) so that the renderer's
// own threads are counted; wall time. The difference of the two is the
// overlay's cost per frame. Needs an X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 2-14 build/release/bench/gl_overlay_bench
// On a busy machine the renderer's flush mostly waits for its own threads
// (one per core unless LP_NUM_THREADS says otherwise), so give the thread
// count with the figures.
#include <benchmark/benchmark.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>

#include "probe/overlay_gl.hpp"

namespace {

struct GlWindow {
    Display* dpy = nullptr;
    ::Window win = 0;
    GLXContext ctx = nullptr;
    const char* failed = "no X display";  // nullptr once the context is current

    GlWindow(int w, int h) {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return;
        const int attrs[] = {GLX_DRAWABLE_TYPE,
                             GLX_WINDOW_BIT,
                             GLX_RENDER_TYPE,
                             GLX_RGBA_BIT,
                             GLX_DOUBLEBUFFER,
                             True,
                             GLX_RED_SIZE,
                             8,
                             GLX_GREEN_SIZE,
                             8,
                             GLX_BLUE_SIZE,
                             8,
                             None};
        int n = 0;
        GLXFBConfig* cfg = glXChooseFBConfig(dpy, DefaultScreen(dpy), attrs, &n);
        failed = "no double-buffered RGB frame-buffer configuration";
        if (!cfg || n == 0) return;
        XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, cfg[0]);
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
        win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            0, vi->depth, InputOutput, vi->visual, CWColormap, &a);
        XMapWindow(dpy, win);
        XSync(dpy, False);
        ctx = glXCreateNewContext(dpy, cfg[0], GLX_RGBA_TYPE, nullptr, True);
        failed = ctx && glXMakeContextCurrent(dpy, win, win, ctx) ? nullptr : "no GLX context";
    }
};

// One window per size for the whole run, made on first use: the runs of
// each size share its context, as a game's frames do.
GlWindow& window(int h) {
    static GlWindow* made[2] = {};
    GlWindow*& w = made[h > 720 ? 1 : 0];
    if (!w) w = new GlWindow(h * 16 / 9, h);
    return *w;
}

void frame(GlWindow& w, bool overlay) {
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (overlay) velmora::probe::gl_overlay_before_swap(velmora::probe::GlWindowSystem::GLX, w.dpy, w.win);
    glXSwapBuffers(w.dpy, w.win);
    glFinish();
}

// range(0): 1 with the overlay; range(1): window height (16:9).
void BM_GlFrame(benchmark::State& state) {
    GlWindow& w = window(static_cast<int>(state.range(1)));
    if (w.failed) {
        state.SkipWithError(w.failed);
        return;
    }
    glXMakeContextCurrent(w.dpy, w.win, w.win, w.ctx);
    const bool overlay = state.range(0) != 0;
    for (int i = 0; i < 30; ++i) frame(w, overlay);  // the overlay's objects made, the renderer warm
    for (auto _ : state) frame(w, overlay);
}
BENCHMARK(BM_GlFrame)
    ->ArgNames({"overlay", "height"})
    ->ArgsProduct({{0, 1}, {720, 1080}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The overlay's work alone, finished: what it adds to a frame, without the
// swap's copy to the window (paused around it). range(0): window height.
void BM_GlOverlayAlone(benchmark::State& state) {
    GlWindow& w = window(static_cast<int>(state.range(0)));
    if (w.failed) {
        state.SkipWithError(w.failed);
        return;
    }
    glXMakeContextCurrent(w.dpy, w.win, w.win, w.ctx);
    for (int i = 0; i < 30; ++i) frame(w, true);
    for (auto _ : state) {
        velmora::probe::gl_overlay_before_swap(velmora::probe::GlWindowSystem::GLX, w.dpy, w.win);
        glFinish();
        state.PauseTiming();
        glXSwapBuffers(w.dpy, w.win);
        glFinish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GlOverlayAlone)->ArgName("height")->Arg(720)->Arg(1080)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The part of it that asks the X server for the window's size (two round trips).
void BM_GlxDrawableSize(benchmark::State& state) {
    GlWindow& w = window(720);
    if (w.failed) {
        state.SkipWithError(w.failed);
        return;
    }
    for (auto _ : state) {
        unsigned int width = 0, height = 0;
        glXQueryDrawable(w.dpy, w.win, GLX_WIDTH, &width);
        glXQueryDrawable(w.dpy, w.win, GLX_HEIGHT, &height);
        benchmark::DoNotOptimize(width + height);
    }
}
BENCHMARK(BM_GlxDrawableSize)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
