// A stand-in OpenGL game for the overlay: makes a context of the kind named
// on its command line on $DISPLAY, sets every piece of state the overlay
// touches to a value of its own, swaps a few frames and checks after each
// that the state is what it set and that no GL error was left; then reads the
// window back and prints the pixel on the panel's accent edge. Run with the
// probe preloaded. Kinds: glx-core, glx-compat, glx-legacy (glXCreateContext),
// egl-gl (desktop OpenGL through EGL), egl-es (OpenGL ES through EGL); a
// second argument "plain" only clears and swaps (for contexts the overlay
// must leave alone).
// Prints "state ok" / "state changed: <what> …", "pixel RRGGBB"; exits 0 when
// the state held on every frame.
// Declarations only, for the calls' types: every call goes through GetProcAddress.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;  // 480 rows: the panel at twice its font size
constexpr int EDGE_X = 40, EDGE_Y = 16;   // on the panel's accent edge (top-left corner)

using AnyFunction = void (*)();
AnyFunction (*g_proc)(const char*) = nullptr;

template <typename F>
F gl(const char* name) {
    return reinterpret_cast<F>(g_proc(name));
}

AnyFunction glx_proc(const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); }
AnyFunction egl_proc(const char* name) { return eglGetProcAddress(name); }

// The GL calls the stand-in makes, through GetProcAddress as games do.
struct Gl {
#define HOST_GL(X)                                                                                                     \
    X(GetError)                                                                                                        \
    X(GetIntegerv) X(GetIntegeri_v) X(GetBooleani_v) X(GetFloatv) X(GetFloati_v) X(IsEnabled) X(IsEnabledi) X(Enable)  \
        X(Enablei) X(Disablei) X(BlendFuncSeparate) X(BlendFuncSeparatei) X(BlendEquationSeparate)                     \
            X(BlendEquationSeparatei) X(DepthFunc) X(DepthMask) X(CullFace) X(Viewport) X(ViewportIndexedf) X(Scissor) \
                X(ScissorIndexed) X(ColorMask) X(ColorMaski) X(PolygonMode) X(PixelStorei) X(PrimitiveRestartIndex)    \
                    X(LogicOp) X(ClearColor) X(Clear) X(CreateShader) X(ShaderSource) X(CompileShader)                 \
                        X(CreateProgram) X(AttachShader) X(LinkProgram) X(UseProgram) X(GenVertexArrays)               \
                            X(BindVertexArray) X(GenBuffers) X(BindBuffer) X(BufferData) X(GenTextures) X(BindTexture) \
                                X(ActiveTexture) X(GenSamplers) X(BindSampler) X(GenFramebuffers) X(BindFramebuffer)   \
                                    X(GenRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage)                     \
                                        X(FramebufferRenderbuffer) X(GetString)
#define HOST_GL_DECLARE(name) decltype(&::gl##name) name = nullptr;
    HOST_GL(HOST_GL_DECLARE)
#undef HOST_GL_DECLARE
    void load() {
#define HOST_GL_LOAD(name) name = gl<decltype(&::gl##name)>("gl" #name);
        HOST_GL(HOST_GL_LOAD)
#undef HOST_GL_LOAD
    }
};

// Compatibility-profile switches (GL/gl.h).
constexpr GLenum ALPHA_TEST = 0x0BC0, POLYGON_STIPPLE = 0x0B42;

struct Query {
    const char* what;
    GLenum pname;
    int count;       // values read
    int index;       // -1: not indexed
    bool enable;     // a switch read with glIsEnabled(i)
    int since = 30;  // the version that has it, major × 10 + minor
};

int g_version = 0;  // of the current context, major × 10 + minor

std::vector<Query> queries(bool compat) {
    std::vector<Query> q = {
        {"program", GL_CURRENT_PROGRAM, 1, -1, false},
        {"vertex array", GL_VERTEX_ARRAY_BINDING, 1, -1, false},
        {"array buffer", GL_ARRAY_BUFFER_BINDING, 1, -1, false},
        {"element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, -1, false},
        {"active texture", GL_ACTIVE_TEXTURE, 1, -1, false},
        {"texture of the active unit", GL_TEXTURE_BINDING_2D, 1, -1, false},
        {"sampler of the active unit", GL_SAMPLER_BINDING, 1, -1, false, 33},
        {"draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 1, -1, false},
        {"read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 1, -1, false},
        {"blend src rgb 0", GL_BLEND_SRC_RGB, 1, 0, false},
        {"blend dst rgb 0", GL_BLEND_DST_RGB, 1, 0, false},
        {"blend src alpha 0", GL_BLEND_SRC_ALPHA, 1, 0, false},
        {"blend dst alpha 0", GL_BLEND_DST_ALPHA, 1, 0, false},
        {"blend equation rgb 0", GL_BLEND_EQUATION_RGB, 1, 0, false},
        {"blend equation alpha 0", GL_BLEND_EQUATION_ALPHA, 1, 0, false},
        {"blend src rgb 1", GL_BLEND_SRC_RGB, 1, 1, false, 40},
        {"blend equation rgb 1", GL_BLEND_EQUATION_RGB, 1, 1, false, 40},
        {"blend 0", GL_BLEND, 1, 0, true},
        {"blend 1", GL_BLEND, 1, 1, true},
        {"depth test", GL_DEPTH_TEST, 1, -1, true},
        {"depth func", GL_DEPTH_FUNC, 1, -1, false},
        {"depth mask", GL_DEPTH_WRITEMASK, 1, -1, false},
        {"stencil test", GL_STENCIL_TEST, 1, -1, true},
        {"scissor test 0", GL_SCISSOR_TEST, 1, 0, true},
        {"scissor test 1", GL_SCISSOR_TEST, 1, 1, true, 41},
        {"scissor box 0", GL_SCISSOR_BOX, 4, 0, false},
        {"scissor box 1", GL_SCISSOR_BOX, 4, 1, false, 41},
        {"viewport 0", GL_VIEWPORT, 4, 0, false},
        {"viewport 1", GL_VIEWPORT, 4, 1, false, 41},
        {"cull face", GL_CULL_FACE, 1, -1, true},
        {"cull face mode", GL_CULL_FACE_MODE, 1, -1, false},
        {"colour mask 0", GL_COLOR_WRITEMASK, 4, 0, false},
        {"colour mask 1", GL_COLOR_WRITEMASK, 4, 1, false},
        {"polygon mode", GL_POLYGON_MODE, 2, -1, false},
        {"framebuffer sRGB", GL_FRAMEBUFFER_SRGB, 1, -1, true},
        {"unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1, -1, false},
        {"unpack alignment", GL_UNPACK_ALIGNMENT, 1, -1, false},
        {"unpack row length", GL_UNPACK_ROW_LENGTH, 1, -1, false},
        {"unpack skip rows", GL_UNPACK_SKIP_ROWS, 1, -1, false},
        {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 1, -1, false},
        {"pack alignment", GL_PACK_ALIGNMENT, 1, -1, false},
        {"primitive restart", GL_PRIMITIVE_RESTART, 1, -1, true, 31},
        {"primitive restart index", GL_PRIMITIVE_RESTART_INDEX, 1, -1, false, 31},
        {"primitive restart fixed index", GL_PRIMITIVE_RESTART_FIXED_INDEX, 1, -1, true, 43},
        {"rasterizer discard", GL_RASTERIZER_DISCARD, 1, -1, true},
        {"clip distance 2", GL_CLIP_DISTANCE2, 1, -1, true},
        {"logic op", GL_COLOR_LOGIC_OP, 1, -1, true},
        {"logic op mode", GL_LOGIC_OP_MODE, 1, -1, false},
        {"alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE, 1, -1, true},
        {"polygon smooth", GL_POLYGON_SMOOTH, 1, -1, true},
    };
    if (compat) {
        q.push_back({"alpha test", ALPHA_TEST, 1, -1, true});
        q.push_back({"polygon stipple", POLYGON_STIPPLE, 1, -1, true});
    }
    std::vector<Query> had;
    for (const Query& one : q)
        if (g_version >= one.since) had.push_back(one);
    return had;
}

// The version from which `pname` is kept per draw buffer or per viewport.
int indexed_since(GLenum pname) {
    switch (pname) {
        case GL_COLOR_WRITEMASK:
        case GL_BLEND:
            return 30;
        case GL_SCISSOR_TEST:
        case GL_SCISSOR_BOX:
        case GL_VIEWPORT:
            return 41;
        default:
            return 40;  // the blend functions and equations
    }
}

std::vector<float> snapshot(const Gl& g, const std::vector<Query>& qs) {
    std::vector<float> out;
    for (const Query& q : qs) {
        GLfloat v[4] = {-7, -7, -7, -7};
        const bool indexed = q.index >= 0 && g_version >= indexed_since(q.pname);
        if (q.enable) {
            out.push_back(indexed ? g.IsEnabledi(q.pname, static_cast<GLuint>(q.index)) : g.IsEnabled(q.pname));
            continue;
        }
        if (q.pname == GL_COLOR_WRITEMASK) {
            GLboolean b[4] = {};
            g.GetBooleani_v(q.pname, static_cast<GLuint>(q.index), b);
            for (int i = 0; i < 4; ++i) v[i] = b[i];
        } else if (q.pname == GL_VIEWPORT && indexed) {
            g.GetFloati_v(q.pname, static_cast<GLuint>(q.index), v);
        } else if (indexed) {
            GLint iv[4] = {-7, -7, -7, -7};
            g.GetIntegeri_v(q.pname, static_cast<GLuint>(q.index), iv);
            for (int i = 0; i < 4; ++i) v[i] = static_cast<GLfloat>(iv[i]);
        } else {
            GLint iv[4] = {-7, -7, -7, -7};
            g.GetIntegerv(q.pname, iv);
            for (int i = 0; i < 4; ++i) v[i] = static_cast<GLfloat>(iv[i]);
        }
        for (int i = 0; i < q.count; ++i) out.push_back(v[i]);
    }
    return out;
}

GLuint make_program(const Gl& g) {
    const char* vs = "#version 130\nin vec4 p; void main() { gl_Position = p; }\n";
    const char* fs = "#version 130\nout vec4 c; void main() { c = vec4(1.0); }\n";
    const GLuint p = g.CreateProgram();
    for (auto [stage, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint s = g.CreateShader(stage);
        g.ShaderSource(s, 1, &src, nullptr);
        g.CompileShader(s);
        g.AttachShader(p, s);
    }
    g.LinkProgram(p);
    return p;
}

// Every piece of state the overlay touches, set to something of the game's own.
void set_game_state(const Gl& g, bool compat) {
    g.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);  // the game's picture: a flat blue
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.UseProgram(make_program(g));
    GLuint vao = 0, buffers[3] = {}, textures[2] = {}, sampler = 0, fbos[2] = {}, rb = 0;
    g.GenVertexArrays(1, &vao);
    g.BindVertexArray(vao);
    g.GenBuffers(3, buffers);
    g.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
    g.BindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    g.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
    g.BufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    g.GenTextures(2, textures);
    g.ActiveTexture(GL_TEXTURE0);
    g.BindTexture(GL_TEXTURE_2D, textures[0]);
    if (g_version >= 33) {
        g.GenSamplers(1, &sampler);
        g.BindSampler(0, sampler);
    }
    g.ActiveTexture(GL_TEXTURE3);
    g.BindTexture(GL_TEXTURE_2D, textures[1]);
    g.GenRenderbuffers(1, &rb);
    g.BindRenderbuffer(GL_RENDERBUFFER, rb);
    g.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
    g.GenFramebuffers(2, fbos);
    for (GLuint f : fbos) {
        g.BindFramebuffer(GL_FRAMEBUFFER, f);
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    g.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[0]);
    g.BindFramebuffer(GL_READ_FRAMEBUFFER, fbos[1]);
    g.Enablei(GL_BLEND, 0);
    g.Disablei(GL_BLEND, 1);
    g.BlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    g.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
    if (g_version >= 40) {
        g.BlendFuncSeparatei(1, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        g.BlendEquationSeparatei(1, GL_MIN, GL_FUNC_SUBTRACT);
    }
    g.Enable(GL_DEPTH_TEST);
    g.DepthFunc(GL_GEQUAL);
    g.DepthMask(GL_FALSE);
    g.Enable(GL_STENCIL_TEST);
    if (g_version >= 41) {
        g.Enablei(GL_SCISSOR_TEST, 0);
        g.Disablei(GL_SCISSOR_TEST, 1);
        g.ScissorIndexed(0, 5, 6, 70, 80);
        g.ScissorIndexed(1, 9, 8, 7, 6);
        g.ViewportIndexedf(0, 3, 4, 100, 50);
        g.ViewportIndexedf(1, 11, 12, 13, 14);
    } else {
        g.Enable(GL_SCISSOR_TEST);
        g.Scissor(5, 6, 70, 80);
        g.Viewport(3, 4, 100, 50);
    }
    g.Enable(GL_CULL_FACE);
    g.CullFace(GL_FRONT);
    g.ColorMaski(0, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    g.ColorMaski(1, GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    if (compat) {
        g.PolygonMode(GL_FRONT, GL_POINT);
        g.PolygonMode(GL_BACK, GL_LINE);
    } else {
        g.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    g.Enable(GL_FRAMEBUFFER_SRGB);
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 8);
    g.PixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    g.PixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    g.PixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
    g.PixelStorei(GL_PACK_ALIGNMENT, 2);
    if (g_version >= 31) {
        g.Enable(GL_PRIMITIVE_RESTART);
        g.PrimitiveRestartIndex(0xABCD);
    }
    if (g_version >= 43) g.Enable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    g.Enable(GL_RASTERIZER_DISCARD);
    g.Enable(GL_CLIP_DISTANCE2);
    g.Enable(GL_COLOR_LOGIC_OP);
    g.LogicOp(GL_XOR);
    g.Enable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    g.Enable(GL_POLYGON_SMOOTH);
    if (compat) {
        g.Enable(ALPHA_TEST);
        g.Enable(POLYGON_STIPPLE);
    }
}

// The window's pixel at (x, y) as the X server shows it, "RRGGBB".
std::string window_pixel(Display* dpy, Window w, int x, int y) {
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return "none";
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06lX", p & 0xFFFFFFul);
    return hex;
}

// Swaps `frames` times, checking the state after each; the number of frames
// on which it changed.
int swap_and_check(const Gl& g, bool compat, int frames, void (*swap)()) {
    const auto qs = queries(compat);
    int bad = 0;
    for (int f = 0; f < frames; ++f) {
        const auto before = snapshot(g, qs);
        swap();
        const GLenum err = g.GetError();
        const auto after = snapshot(g, qs);
        std::string changed;
        std::size_t at = 0;
        for (const Query& q : qs) {
            const std::size_t n = q.enable ? 1 : static_cast<std::size_t>(q.count);
            for (std::size_t i = at; i < at + n; ++i)
                if (before[i] != after[i]) {
                    changed += std::string(" ") + q.what + " (" + std::to_string(before[i]) + " -> " +
                               std::to_string(after[i]) + ")";
                    break;
                }
            at += n;
        }
        if (err != GL_NO_ERROR) changed += " gl error " + std::to_string(err);
        if (!changed.empty()) {
            std::printf("state changed on frame %d:%s\n", f + 1, changed.c_str());
            ++bad;
        }
    }
    return bad;
}

Display* g_dpy = nullptr;
Window g_win = 0;
EGLDisplay g_edpy = EGL_NO_DISPLAY;
EGLSurface g_esurf = EGL_NO_SURFACE;
void (*g_glx_swap)(Display*, GLXDrawable) = nullptr;

void glx_swap() { g_glx_swap(g_dpy, g_win); }
void glx_swap_linked() { glXSwapBuffers(g_dpy, g_win); }

bool g_plain = false;  // only clear and swap: for contexts the overlay leaves alone

// Prints the context's version; whether it is a compatibility context.
bool read_version(const Gl& g) {
    const auto* v = reinterpret_cast<const char*>(g.GetString(GL_VERSION));
    std::printf("context %s\n", v ? v : "?");
    int major = 0, minor = 0;
    if (v) std::sscanf(v, "%d.%d", &major, &minor);
    g_version = major * 10 + minor;
    GLint profile = 0;
    if (g_version >= 32) g.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    return g_version < 32 || (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
}

// A game of no state of its own: three frames of a flat blue.
void plain_frames(void (*swap)()) {
    auto clear_color = gl<decltype(&::glClearColor)>("glClearColor");
    auto clear = gl<decltype(&::glClear)>("glClear");
    for (int f = 0; f < 3; ++f) {
        clear_color(0.2f, 0.4f, 0.6f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT);
        swap();
    }
}
void egl_swap() { eglSwapBuffers(g_edpy, g_esurf); }

Window make_window(Display* dpy, XVisualInfo* vi) {
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    a.border_pixel = 0;
    Window w = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, WIDTH, HEIGHT, 0, vi->depth, InputOutput,
                             vi->visual, CWColormap | CWBorderPixel, &a);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    return w;
}

GLXContext glx_context(Display* dpy, GLXFBConfig cfg, const std::string& kind) {
    if (kind == "glx-legacy") return glXCreateNewContext(dpy, cfg, GLX_RGBA_TYPE, nullptr, True);
    auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int profile =
        kind == "glx-core" ? GLX_CONTEXT_CORE_PROFILE_BIT_ARB : GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
    const int attrs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                         3,
                         GLX_CONTEXT_MINOR_VERSION_ARB,
                         3,
                         GLX_CONTEXT_PROFILE_MASK_ARB,
                         profile,
                         None};
    return create ? create(dpy, cfg, nullptr, True, attrs) : nullptr;
}

int run_glx(const std::string& kind) {
    g_dpy = XOpenDisplay(nullptr);
    if (!g_dpy) return 3;
    const int fb_attrs[] = {GLX_DRAWABLE_TYPE,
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
                            GLX_DEPTH_SIZE,
                            24,
                            GLX_STENCIL_SIZE,
                            8,
                            None};
    int n = 0;
    GLXFBConfig* cfgs = glXChooseFBConfig(g_dpy, DefaultScreen(g_dpy), fb_attrs, &n);
    if (!cfgs || n == 0) return 3;
    XVisualInfo* vi = glXGetVisualFromFBConfig(g_dpy, cfgs[0]);
    g_win = make_window(g_dpy, vi);
    g_proc = glx_proc;
    // The first context, then a second one after the first is destroyed while
    // current: the overlay makes its objects again for it.
    int bad = 0;
    for (int round = 0; round < 2; ++round) {
        GLXContext ctx = glx_context(g_dpy, cfgs[0], kind);
        if (!ctx || !glXMakeContextCurrent(g_dpy, g_win, g_win, ctx)) return 3;
        Gl g;
        g.load();
        const bool compat = read_version(g);
        if (g_plain) {
            plain_frames(glx_swap_linked);
            std::printf("pixel %s\n", window_pixel(g_dpy, g_win, EDGE_X, EDGE_Y).c_str());
            return 0;
        }
        set_game_state(g, compat);
        // The swap as linked, then as looked up: both reach the preload.
        g_glx_swap = &glXSwapBuffers;
        bad += swap_and_check(g, compat, 2, glx_swap);
        g_glx_swap = reinterpret_cast<void (*)(Display*, GLXDrawable)>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapBuffers")));
        bad += swap_and_check(g, compat, 2, glx_swap);
        std::printf("pixel %s\n", window_pixel(g_dpy, g_win, EDGE_X, EDGE_Y).c_str());
        glXDestroyContext(g_dpy, ctx);
        glXMakeContextCurrent(g_dpy, None, None, nullptr);
    }
    std::printf(bad ? "state not kept\n" : "state ok\n");
    return bad ? 1 : 0;
}

int run_egl(const std::string& kind) {
    g_dpy = XOpenDisplay(nullptr);
    if (!g_dpy) return 3;
    g_edpy = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, g_dpy, nullptr);
    if (!eglInitialize(g_edpy, nullptr, nullptr)) return 3;
    const bool es = kind == "egl-es";
    eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    const EGLint cfg_attrs[] = {EGL_SURFACE_TYPE,
                                EGL_WINDOW_BIT,
                                EGL_RENDERABLE_TYPE,
                                es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
                                EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_NONE};
    EGLConfig cfg = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(g_edpy, cfg_attrs, &cfg, 1, &n) || n == 0) return 3;
    EGLint visual_id = 0;
    eglGetConfigAttrib(g_edpy, cfg, EGL_NATIVE_VISUAL_ID, &visual_id);
    XVisualInfo tmpl{};
    tmpl.visualid = static_cast<VisualID>(visual_id);
    int count = 0;
    XVisualInfo* vi = XGetVisualInfo(g_dpy, VisualIDMask, &tmpl, &count);
    if (!vi) return 3;
    g_win = make_window(g_dpy, vi);
    g_esurf = eglCreateWindowSurface(g_edpy, cfg, g_win, nullptr);
    const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                3,
                                EGL_CONTEXT_MINOR_VERSION,
                                es ? 0 : 3,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                EGL_NONE};
    const EGLint es_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(g_edpy, cfg, EGL_NO_CONTEXT, es ? es_attrs : ctx_attrs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(g_edpy, g_esurf, g_esurf, ctx)) return 3;
    g_proc = egl_proc;
    int bad = 0;
    if (es || g_plain) {
        std::printf("context %s\n",
                    reinterpret_cast<const char*>(gl<decltype(&::glGetString)>("glGetString")(GL_VERSION)));
        plain_frames(egl_swap);
    } else {
        Gl g;
        g.load();
        read_version(g);
        set_game_state(g, false);
        bad = swap_and_check(g, false, 3, egl_swap);
    }
    std::printf("pixel %s\n", window_pixel(g_dpy, g_win, EDGE_X, EDGE_Y).c_str());
    eglMakeCurrent(g_edpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(g_edpy, ctx);
    std::printf(bad ? "state not kept\n" : "state ok\n");
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gl_overlay_host glx-core|glx-compat|glx-legacy|egl-gl|egl-es [plain]\n");
        return 2;
    }
    const std::string kind = argv[1];
    g_plain = argc > 2 && std::strcmp(argv[2], "plain") == 0;
    if (kind.rfind("glx-", 0) == 0) return run_glx(kind);
    if (kind.rfind("egl-", 0) == 0) return run_egl(kind);
    return 2;
}
