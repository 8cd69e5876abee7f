#include "probe/overlay_gl.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <GL/glcorearb.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "probe/overlay_font.hpp"
#include "probe/overlay_hud.hpp"
#include "probe/overlay_panel.hpp"

namespace velmora::probe {
namespace {

// Compatibility-profile switches that still act on draws made with shaders
// (from GL/gl.h, which cannot be included beside glcorearb.h).
constexpr GLenum COMPAT_ALPHA_TEST = 0x0BC0;
constexpr GLenum COMPAT_POLYGON_STIPPLE = 0x0B42;
// Window-system attributes (GL/glx.h, EGL/egl.h); the preload declares its
// own opaque handles rather than pulling in Xlib's and EGL's types.
constexpr int GLX_WIDTH_ATTRIBUTE = 0x801D, GLX_HEIGHT_ATTRIBUTE = 0x801E;
constexpr int EGL_WIDTH_ATTRIBUTE = 0x3057, EGL_HEIGHT_ATTRIBUTE = 0x3056, EGL_DRAW_SURFACE = 0x3059;

using AnyFunction = void (*)();

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::uint64_t now_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// ---------------------------------------------------------------------------
// The window systems' few calls, looked up once, on the first swap.

struct GlxCalls {
    void* (*context)() = nullptr;
    unsigned long (*drawable)() = nullptr;
    void* (*display)() = nullptr;
    void (*query)(void* display, unsigned long drawable, int attribute, unsigned int* value) = nullptr;
    AnyFunction (*proc)(const unsigned char* name) = nullptr;
    bool complete() const { return context && drawable && display && query && proc; }
};

struct EglCalls {
    void* (*context)() = nullptr;
    void* (*surface)(int which) = nullptr;
    void* (*display)() = nullptr;
    unsigned int (*query)(void* display, void* surface, int attribute, int* value) = nullptr;
    AnyFunction (*proc)(const char* name) = nullptr;
    bool complete() const { return context && surface && display && query && proc; }
};

const GlxCalls& glx() {
    static const GlxCalls calls = [] {
        GlxCalls c;
        c.context = next_symbol<decltype(c.context)>("glXGetCurrentContext");
        c.drawable = next_symbol<decltype(c.drawable)>("glXGetCurrentDrawable");
        c.display = next_symbol<decltype(c.display)>("glXGetCurrentDisplay");
        c.query = next_symbol<decltype(c.query)>("glXQueryDrawable");
        c.proc = next_symbol<decltype(c.proc)>("glXGetProcAddressARB");
        return c;
    }();
    return calls;
}

const EglCalls& egl() {
    static const EglCalls calls = [] {
        EglCalls c;
        c.context = next_symbol<decltype(c.context)>("eglGetCurrentContext");
        c.surface = next_symbol<decltype(c.surface)>("eglGetCurrentSurface");
        c.display = next_symbol<decltype(c.display)>("eglGetCurrentDisplay");
        c.query = next_symbol<decltype(c.query)>("eglQuerySurface");
        c.proc = next_symbol<decltype(c.proc)>("eglGetProcAddress");
        return c;
    }();
    return calls;
}

void* current_context(GlWindowSystem ws) {
    if (ws == GlWindowSystem::GLX) return glx().context ? glx().context() : nullptr;
    return egl().context ? egl().context() : nullptr;
}

// ---------------------------------------------------------------------------
// The GL entry points the overlay calls, per context, through the window
// system's GetProcAddress. The first list is all in OpenGL 3.0; the second
// is used only where the context's version has it (drivers hand out entry
// points for any name, so a non-null pointer proves nothing).

#define OVERLAY_GL_REQUIRED(X)                                                                                         \
    X(GETERROR, GetError)                                                                                              \
    X(GETSTRING, GetString) X(GETSTRINGI, GetStringi) X(GETINTEGERV, GetIntegerv) X(GETBOOLEANV, GetBooleanv)          \
        X(GETINTEGERI_V, GetIntegeri_v) X(GETBOOLEANI_V, GetBooleani_v) X(ISENABLED, IsEnabled) X(                     \
            ISENABLEDI, IsEnabledi) X(ENABLE, Enable) X(DISABLE, Disable) X(ENABLEI, Enablei) X(DISABLEI, Disablei)    \
            X(COLORMASKI, ColorMaski) X(BLENDFUNCSEPARATE, BlendFuncSeparate)                                          \
                X(BLENDEQUATIONSEPARATE, BlendEquationSeparate) X(VIEWPORT, Viewport) X(POLYGONMODE, PolygonMode) X(   \
                    USEPROGRAM, UseProgram) X(BINDVERTEXARRAY, BindVertexArray) X(BINDBUFFER, BindBuffer)              \
                    X(BUFFERDATA, BufferData) X(BUFFERSUBDATA, BufferSubData) X(ACTIVETEXTURE, ActiveTexture) X(       \
                        BINDTEXTURE, BindTexture) X(BINDFRAMEBUFFER, BindFramebuffer) X(DRAWBUFFER, DrawBuffer)        \
                        X(DRAWARRAYS, DrawArrays) X(CREATESHADER, CreateShader) X(SHADERSOURCE, ShaderSource) X(       \
                            COMPILESHADER, CompileShader) X(GETSHADERIV, GetShaderiv) X(ATTACHSHADER, AttachShader)    \
                            X(DELETESHADER, DeleteShader) X(CREATEPROGRAM, CreateProgram) X(LINKPROGRAM, LinkProgram)  \
                                X(GETPROGRAMIV, GetProgramiv) X(DELETEPROGRAM, DeleteProgram)                          \
                                    X(BINDATTRIBLOCATION, BindAttribLocation) X(BINDFRAGDATALOCATION,                  \
                                                                                BindFragDataLocation)                  \
                                        X(GETUNIFORMLOCATION, GetUniformLocation) X(UNIFORM1I, Uniform1i) X(           \
                                            UNIFORM1F, Uniform1f) X(UNIFORM2F, Uniform2f)                              \
                                            X(GENVERTEXARRAYS, GenVertexArrays)                                        \
                                                X(DELETEVERTEXARRAYS, DeleteVertexArrays) X(GENBUFFERS, GenBuffers) X( \
                                                    DELETEBUFFERS, DeleteBuffers) X(GENTEXTURES, GenTextures)          \
                                                    X(DELETETEXTURES, DeleteTextures) X(TEXIMAGE2D, TexImage2D)        \
                                                        X(TEXPARAMETERI, TexParameteri) X(PIXELSTOREI, PixelStorei)    \
                                                            X(ENABLEVERTEXATTRIBARRAY, EnableVertexAttribArray)        \
                                                                X(VERTEXATTRIBPOINTER, VertexAttribPointer)

#define OVERLAY_GL_OPTIONAL(X)                                                                  \
    X(BINDSAMPLER, BindSampler)                                                                 \
    X(BLENDFUNCSEPARATEI, BlendFuncSeparatei) X(BLENDEQUATIONSEPARATEI, BlendEquationSeparatei) \
        X(VIEWPORTINDEXEDF, ViewportIndexedf) X(GETFLOATI_V, GetFloati_v)

struct GlFunctions {
#define OVERLAY_GL_DECLARE(upper, name) PFNGL##upper##PROC name = nullptr;
    OVERLAY_GL_REQUIRED(OVERLAY_GL_DECLARE)
    OVERLAY_GL_OPTIONAL(OVERLAY_GL_DECLARE)
#undef OVERLAY_GL_DECLARE
};

// What the context offers beyond OpenGL 3.0.
struct GlCaps {
    int version = 0;              // major × 10 + minor
    bool compat = false;          // the fixed-function switches exist
    bool samplers = false;        // sampler objects (3.3)
    bool indexed_blend = false;   // blend function and equation per draw buffer (4.0)
    bool viewport_array = false;  // several viewports and scissor boxes (4.1)
};

// Switches the overlay turns off while it draws, where on: each would change
// or drop its pixels.
constexpr int MAX_SWITCHES = 24;

enum class SlotState { FRESH, READY, OFF };

struct GlContextSlot {
    std::atomic<void*> key{nullptr};  // the context; nullptr: a free slot
    std::mutex lock;                  // the swapping thread against the destroying one
    GlWindowSystem ws = GlWindowSystem::GLX;
    SlotState state = SlotState::FRESH;
    bool checked_first_draw = false;
    GlFunctions f;
    GlCaps caps;
    GLenum switches[MAX_SWITCHES] = {};
    int switch_count = 0;
    GLuint program = 0, vao = 0, vbo = 0, texture = 0;
    GLint at_origin = -1, at_extent = -1, at_scale = -1;
    unsigned region = 0;               // the third of the vertex buffer written last
    std::uintptr_t size_drawable = 0;  // the drawable `width` × `height` (pixels) was asked of
    GLsizei width = 0, height = 0;
    std::uint64_t size_ns = 0;  // when, CLOCK_MONOTONIC ns
    // Made with the slot's first context and kept for the next one.
    FrameStats* stats = nullptr;
    Panel* panel = nullptr;
    HudSnapshot hud;
};

constexpr int MAX_CONTEXTS = 16;
constexpr unsigned REGIONS = 3;  // the vertex buffer in thirds: a write never waits on the draw before it
constexpr GLsizeiptr REGION_BYTES = sizeof(OverlayVertex) * PANEL_MAX_VERTICES;

GlContextSlot g_slots[MAX_CONTEXTS];
std::atomic<bool> g_said_full{false};

GlContextSlot* slot_for(void* context) {
    for (auto& s : g_slots)
        if (s.key.load(std::memory_order_acquire) == context) return &s;
    for (auto& s : g_slots) {
        void* expected = nullptr;
        if (s.key.compare_exchange_strong(expected, context, std::memory_order_acq_rel)) return &s;
    }
    if (!g_said_full.exchange(true))
        std::fprintf(stderr, "velmora: overlay off for further OpenGL contexts: more than %d in this game\n",
                     MAX_CONTEXTS);
    return nullptr;
}

void say_off(const char* why) { std::fprintf(stderr, "velmora: overlay off for this OpenGL context: %s\n", why); }

// ---------------------------------------------------------------------------
// Reading the context.

bool load_functions(GlWindowSystem ws, GlFunctions& f) {
    bool complete = true;
    auto lookup = [ws](const char* name) -> AnyFunction {
        if (ws == GlWindowSystem::GLX) return glx().proc(reinterpret_cast<const unsigned char*>(name));
        return egl().proc(name);
    };
#define OVERLAY_GL_LOAD_REQUIRED(upper, name)                          \
    f.name = reinterpret_cast<PFNGL##upper##PROC>(lookup("gl" #name)); \
    if (!f.name) complete = false;
#define OVERLAY_GL_LOAD_OPTIONAL(upper, name) f.name = reinterpret_cast<PFNGL##upper##PROC>(lookup("gl" #name));
    OVERLAY_GL_REQUIRED(OVERLAY_GL_LOAD_REQUIRED)
    OVERLAY_GL_OPTIONAL(OVERLAY_GL_LOAD_OPTIONAL)
#undef OVERLAY_GL_LOAD_REQUIRED
#undef OVERLAY_GL_LOAD_OPTIONAL
    return complete;
}

bool has_extension(const GlFunctions& f, const char* name) {
    GLint n = 0;
    f.GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const char*>(f.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// The context's version and profile, or the reason it is not drawn on.
const char* read_caps(const GlFunctions& f, GlCaps& caps) {
    const auto* version = reinterpret_cast<const char*>(f.GetString(GL_VERSION));
    if (!version) return "it reports no version";
    if (std::strncmp(version, "OpenGL ES", 9) == 0) return "OpenGL ES is not drawn on";
    int major = 0, minor = 0;
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return "its version does not parse";
    caps.version = major * 10 + minor;
    if (caps.version < 30) return "it is older than OpenGL 3.0";
    GLint flags = 0, profile = 0;
    f.GetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if (caps.version >= 32) f.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (caps.version >= 32)
        caps.compat = (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
    else if (caps.version == 31)
        caps.compat = has_extension(f, "GL_ARB_compatibility");
    else
        caps.compat = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) == 0;
    caps.samplers = caps.version >= 33 && f.BindSampler;
    caps.indexed_blend = caps.version >= 40 && f.BlendFuncSeparatei && f.BlendEquationSeparatei;
    caps.viewport_array = caps.version >= 41 && f.ViewportIndexedf && f.GetFloati_v;
    return nullptr;
}

void list_switches(GlContextSlot& s) {
    int n = 0;
    auto add = [&](GLenum e) {
        if (n < MAX_SWITCHES) s.switches[n++] = e;
    };
    add(GL_DEPTH_TEST);
    add(GL_STENCIL_TEST);
    add(GL_CULL_FACE);
    add(GL_RASTERIZER_DISCARD);
    add(GL_FRAMEBUFFER_SRGB);  // the panel's colours are sRGB bytes already
    add(GL_COLOR_LOGIC_OP);
    add(GL_POLYGON_SMOOTH);
    add(GL_SAMPLE_ALPHA_TO_COVERAGE);
    add(GL_SAMPLE_COVERAGE);
    if (s.caps.version >= 32) add(GL_SAMPLE_MASK);
    if (!s.caps.viewport_array) add(GL_SCISSOR_TEST);  // else only box 0's, by index
    // Whether a restart index counts in an array draw differs between drivers.
    if (s.caps.version >= 31) add(GL_PRIMITIVE_RESTART);
    if (s.caps.version >= 43) add(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    // The panel's shader writes no clip distance: an enabled one would clip it at random.
    GLint clips = 0;
    s.f.GetIntegerv(GL_MAX_CLIP_DISTANCES, &clips);
    for (GLint i = 0; i < clips && i < 8; ++i) add(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));
    if (s.caps.compat) {
        add(COMPAT_ALPHA_TEST);
        add(COMPAT_POLYGON_STIPPLE);
    }
    s.switch_count = n;
}

// ---------------------------------------------------------------------------
// The state the overlay touches, saved before it draws and put back after.

struct SavedState {
    GLint program = 0, vao = 0, array_buffer = 0, active_texture = 0, texture = 0, sampler = 0;
    GLint draw_framebuffer = 0, draw_buffer = 0;
    GLboolean blend = GL_FALSE, scissor = GL_FALSE;
    GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
    GLint blend_eq_rgb = 0, blend_eq_alpha = 0;
    GLboolean color_mask[4] = {};
    GLint viewport[4] = {};
    GLfloat viewport_f[4] = {};
    GLint polygon_mode[2] = {};
    std::uint32_t switched_off = 0;  // bit i: switches[i] was on and is turned off
    // Pixel unpacking, set only while the font is uploaded.
    bool unpack_saved = false;
    GLint unpack_buffer = 0, unpack_row_length = 0, unpack_skip_rows = 0, unpack_skip_pixels = 0, unpack_alignment = 0;
};

void save_and_set(GlContextSlot& s, SavedState& v, GLsizei w, GLsizei h) {
    const GlFunctions& f = s.f;
    // The default framebuffer first: the draw-buffer choice belongs to it.
    f.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v.draw_framebuffer);
    if (v.draw_framebuffer != 0) f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.GetIntegerv(GL_DRAW_BUFFER, &v.draw_buffer);
    if (v.draw_buffer != GL_BACK && v.draw_buffer != GL_BACK_LEFT) f.DrawBuffer(GL_BACK);

    for (int i = 0; i < s.switch_count; ++i)
        if (f.IsEnabled(s.switches[i])) {
            v.switched_off |= 1u << i;
            f.Disable(s.switches[i]);
        }
    if (s.caps.viewport_array) {
        v.scissor = f.IsEnabledi(GL_SCISSOR_TEST, 0);
        if (v.scissor) f.Disablei(GL_SCISSOR_TEST, 0);
        f.GetFloati_v(GL_VIEWPORT, 0, v.viewport_f);
        f.ViewportIndexedf(0, 0, 0, static_cast<GLfloat>(w), static_cast<GLfloat>(h));
    } else {
        f.GetIntegerv(GL_VIEWPORT, v.viewport);
        f.Viewport(0, 0, w, h);
    }

    v.blend = f.IsEnabledi(GL_BLEND, 0);
    if (!v.blend) f.Enablei(GL_BLEND, 0);
    if (s.caps.indexed_blend) {
        f.GetIntegeri_v(GL_BLEND_SRC_RGB, 0, &v.blend_src_rgb);
        f.GetIntegeri_v(GL_BLEND_DST_RGB, 0, &v.blend_dst_rgb);
        f.GetIntegeri_v(GL_BLEND_SRC_ALPHA, 0, &v.blend_src_alpha);
        f.GetIntegeri_v(GL_BLEND_DST_ALPHA, 0, &v.blend_dst_alpha);
        f.GetIntegeri_v(GL_BLEND_EQUATION_RGB, 0, &v.blend_eq_rgb);
        f.GetIntegeri_v(GL_BLEND_EQUATION_ALPHA, 0, &v.blend_eq_alpha);
        f.BlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        f.BlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
    } else {
        f.GetIntegerv(GL_BLEND_SRC_RGB, &v.blend_src_rgb);
        f.GetIntegerv(GL_BLEND_DST_RGB, &v.blend_dst_rgb);
        f.GetIntegerv(GL_BLEND_SRC_ALPHA, &v.blend_src_alpha);
        f.GetIntegerv(GL_BLEND_DST_ALPHA, &v.blend_dst_alpha);
        f.GetIntegerv(GL_BLEND_EQUATION_RGB, &v.blend_eq_rgb);
        f.GetIntegerv(GL_BLEND_EQUATION_ALPHA, &v.blend_eq_alpha);
        f.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        f.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    }
    // The game's alpha stays as it was: a compositor may use it.
    f.GetBooleani_v(GL_COLOR_WRITEMASK, 0, v.color_mask);
    f.ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    v.polygon_mode[0] = v.polygon_mode[1] = -1;
    f.GetIntegerv(GL_POLYGON_MODE, v.polygon_mode);  // front and back; one value where only one is kept
    if (v.polygon_mode[1] == -1) v.polygon_mode[1] = v.polygon_mode[0];
    if (v.polygon_mode[0] != GL_FILL || v.polygon_mode[1] != GL_FILL) f.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    f.GetIntegerv(GL_CURRENT_PROGRAM, &v.program);
    f.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &v.vao);
    f.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &v.array_buffer);
    f.GetIntegerv(GL_ACTIVE_TEXTURE, &v.active_texture);
    if (v.active_texture != GL_TEXTURE0) f.ActiveTexture(GL_TEXTURE0);
    f.GetIntegerv(GL_TEXTURE_BINDING_2D, &v.texture);
    // A sampler object on unit 0 would override the font texture's filtering.
    if (s.caps.samplers) {
        f.GetIntegerv(GL_SAMPLER_BINDING, &v.sampler);
        if (v.sampler != 0) f.BindSampler(0, 0);
    }
}

void save_unpack(const GlFunctions& f, SavedState& v) {
    f.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &v.unpack_buffer);
    f.GetIntegerv(GL_UNPACK_ROW_LENGTH, &v.unpack_row_length);
    f.GetIntegerv(GL_UNPACK_SKIP_ROWS, &v.unpack_skip_rows);
    f.GetIntegerv(GL_UNPACK_SKIP_PIXELS, &v.unpack_skip_pixels);
    f.GetIntegerv(GL_UNPACK_ALIGNMENT, &v.unpack_alignment);
    if (v.unpack_buffer != 0) f.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    f.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    f.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    v.unpack_saved = true;
}

void restore(const GlContextSlot& s, const SavedState& v) {
    const GlFunctions& f = s.f;
    if (v.unpack_saved) {
        f.BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(v.unpack_buffer));
        f.PixelStorei(GL_UNPACK_ROW_LENGTH, v.unpack_row_length);
        f.PixelStorei(GL_UNPACK_SKIP_ROWS, v.unpack_skip_rows);
        f.PixelStorei(GL_UNPACK_SKIP_PIXELS, v.unpack_skip_pixels);
        f.PixelStorei(GL_UNPACK_ALIGNMENT, v.unpack_alignment);
    }
    if (s.caps.samplers && v.sampler != 0) f.BindSampler(0, static_cast<GLuint>(v.sampler));
    f.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(v.texture));
    if (v.active_texture != GL_TEXTURE0) f.ActiveTexture(static_cast<GLenum>(v.active_texture));
    f.BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(v.array_buffer));
    f.BindVertexArray(static_cast<GLuint>(v.vao));
    f.UseProgram(static_cast<GLuint>(v.program));

    if (v.polygon_mode[0] == v.polygon_mode[1]) {
        if (v.polygon_mode[0] != GL_FILL) f.PolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(v.polygon_mode[0]));
    } else {  // sides set apart exist only in compatibility contexts
        f.PolygonMode(GL_FRONT, static_cast<GLenum>(v.polygon_mode[0]));
        f.PolygonMode(GL_BACK, static_cast<GLenum>(v.polygon_mode[1]));
    }
    f.ColorMaski(0, v.color_mask[0], v.color_mask[1], v.color_mask[2], v.color_mask[3]);
    if (s.caps.indexed_blend) {
        f.BlendFuncSeparatei(0, static_cast<GLenum>(v.blend_src_rgb), static_cast<GLenum>(v.blend_dst_rgb),
                             static_cast<GLenum>(v.blend_src_alpha), static_cast<GLenum>(v.blend_dst_alpha));
        f.BlendEquationSeparatei(0, static_cast<GLenum>(v.blend_eq_rgb), static_cast<GLenum>(v.blend_eq_alpha));
    } else {
        f.BlendFuncSeparate(static_cast<GLenum>(v.blend_src_rgb), static_cast<GLenum>(v.blend_dst_rgb),
                            static_cast<GLenum>(v.blend_src_alpha), static_cast<GLenum>(v.blend_dst_alpha));
        f.BlendEquationSeparate(static_cast<GLenum>(v.blend_eq_rgb), static_cast<GLenum>(v.blend_eq_alpha));
    }
    if (!v.blend) f.Disablei(GL_BLEND, 0);

    if (s.caps.viewport_array) {
        f.ViewportIndexedf(0, v.viewport_f[0], v.viewport_f[1], v.viewport_f[2], v.viewport_f[3]);
        if (v.scissor) f.Enablei(GL_SCISSOR_TEST, 0);
    } else {
        f.Viewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
    }
    for (int i = 0; i < s.switch_count; ++i)
        if (v.switched_off & (1u << i)) f.Enable(s.switches[i]);

    if (v.draw_buffer != GL_BACK && v.draw_buffer != GL_BACK_LEFT) f.DrawBuffer(static_cast<GLenum>(v.draw_buffer));
    if (v.draw_framebuffer != 0) f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(v.draw_framebuffer));
}

// ---------------------------------------------------------------------------
// The overlay's objects in a context.

// GLSL 1.30 (OpenGL 3.0, 3.1) and 1.50 (3.2 on, core and compatibility) take
// the same text; only the version line differs.
constexpr const char* VERTEX_SHADER = R"(
in vec2 in_pos;
in vec2 in_uv;
in vec4 in_color;
uniform vec2 origin;  // the panel's top-left corner, image pixels from the top-left
uniform vec2 extent;  // the image, pixels
uniform float scale;  // image pixels per font pixel
out vec2 v_uv;
out vec4 v_color;
void main() {
    vec2 p = (origin + in_pos * scale) / extent * 2.0 - 1.0;
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);  // the default framebuffer's rows run bottom-up
    v_uv = in_uv;
    v_color = in_color;
}
)";

constexpr const char* FRAGMENT_SHADER = R"(
uniform sampler2D font;
in vec2 v_uv;
in vec4 v_color;
out vec4 out_color;
void main() {
    out_color = vec4(v_color.rgb, v_color.a * texture(font, v_uv).r);
}
)";

std::uint8_t g_atlas[FONT_ATLAS_W * FONT_ATLAS_H];
std::once_flag g_atlas_once;

GLuint compile(const GlFunctions& f, GLenum stage, const char* version, const char* body) {
    const GLuint sh = f.CreateShader(stage);
    if (sh == 0) return 0;
    const char* parts[2] = {version, body};
    f.ShaderSource(sh, 2, parts, nullptr);
    f.CompileShader(sh);
    GLint ok = GL_FALSE;
    f.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        f.DeleteShader(sh);
        return 0;
    }
    return sh;
}

void delete_objects(GlContextSlot& s) {
    const GlFunctions& f = s.f;
    if (s.program) f.DeleteProgram(s.program);
    if (s.vao) f.DeleteVertexArrays(1, &s.vao);
    if (s.vbo) f.DeleteBuffers(1, &s.vbo);
    if (s.texture) f.DeleteTextures(1, &s.texture);
    s.program = s.vao = s.vbo = s.texture = 0;
}

// Makes the program, vertex array and buffer, and font texture, with the
// game's state saved around it (`v`); the reason on failure.
const char* make_objects(GlContextSlot& s, SavedState& v) {
    const GlFunctions& f = s.f;
    const char* version = s.caps.version >= 32 ? "#version 150\n" : "#version 130\n";
    const GLuint vs = compile(f, GL_VERTEX_SHADER, version, VERTEX_SHADER);
    const GLuint fs = compile(f, GL_FRAGMENT_SHADER, version, FRAGMENT_SHADER);
    if (!vs || !fs) {
        if (vs) f.DeleteShader(vs);
        if (fs) f.DeleteShader(fs);
        return "its shaders did not compile";
    }
    s.program = f.CreateProgram();
    if (s.program) {
        f.AttachShader(s.program, vs);
        f.AttachShader(s.program, fs);
        f.BindAttribLocation(s.program, 0, "in_pos");
        f.BindAttribLocation(s.program, 1, "in_uv");
        f.BindAttribLocation(s.program, 2, "in_color");
        f.BindFragDataLocation(s.program, 0, "out_color");
        f.LinkProgram(s.program);
    }
    f.DeleteShader(vs);  // they go with the program
    f.DeleteShader(fs);
    GLint linked = GL_FALSE;
    if (s.program) f.GetProgramiv(s.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return "its program did not link";
    s.at_origin = f.GetUniformLocation(s.program, "origin");
    s.at_extent = f.GetUniformLocation(s.program, "extent");
    s.at_scale = f.GetUniformLocation(s.program, "scale");
    const GLint at_font = f.GetUniformLocation(s.program, "font");
    if (s.at_origin < 0 || s.at_extent < 0 || s.at_scale < 0 || at_font < 0) return "its program lacks a uniform";
    f.UseProgram(s.program);
    f.Uniform1i(at_font, 0);

    f.GenVertexArrays(1, &s.vao);
    f.BindVertexArray(s.vao);
    f.GenBuffers(1, &s.vbo);
    f.BindBuffer(GL_ARRAY_BUFFER, s.vbo);
    f.BufferData(GL_ARRAY_BUFFER, REGION_BYTES * REGIONS, nullptr, GL_STREAM_DRAW);
    constexpr auto stride = static_cast<GLsizei>(sizeof(OverlayVertex));
    f.EnableVertexAttribArray(0);
    f.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(OverlayVertex, x)));
    f.EnableVertexAttribArray(1);
    f.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(OverlayVertex, u)));
    f.EnableVertexAttribArray(2);
    f.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(OverlayVertex, rgba)));

    std::call_once(g_atlas_once, [] { build_font_atlas(g_atlas); });
    save_unpack(f, v);
    f.GenTextures(1, &s.texture);
    f.BindTexture(GL_TEXTURE_2D, s.texture);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, FONT_ATLAS_W, FONT_ATLAS_H, 0, GL_RED, GL_UNSIGNED_BYTE, g_atlas);
    if (f.GetError() != GL_NO_ERROR) return "making its objects raised a GL error";
    return nullptr;
}

// The first swap of a context: its entry points and version, or off.
void first_swap(GlContextSlot& s, GlWindowSystem ws) {
    s.ws = ws;
    s.checked_first_draw = false;
    s.program = s.vao = s.vbo = s.texture = 0;
    s.region = 0;
    s.size_drawable = 0;
    s.hud = HudSnapshot{};
    if (!s.stats)
        s.stats = new (std::nothrow) FrameStats;
    else {
        s.stats->~FrameStats();
        new (s.stats) FrameStats;
    }
    if (!s.panel) s.panel = new (std::nothrow) Panel;
    if (!s.stats || !s.panel) {
        say_off("out of memory");
        s.state = SlotState::OFF;
        return;
    }
    s.f = GlFunctions{};
    if (!load_functions(ws, s.f)) {
        say_off("the driver lacks an entry point it needs");
        s.state = SlotState::OFF;
        return;
    }
    s.caps = GlCaps{};
    if (const char* why = read_caps(s.f, s.caps)) {
        say_off(why);
        s.state = SlotState::OFF;
        return;
    }
    list_switches(s);
    s.state = SlotState::READY;  // objects are made with the first draw
    start_hud_reader();
}

// GLX asks the X server (a round trip per attribute): the size is asked
// again only this often, and at once for another drawable. A resize shows
// the panel out of place for at most this long.
constexpr std::uint64_t GLX_SIZE_REFRESH_NS = 100'000'000ull;

bool drawable_size(GlContextSlot& s, void* display, std::uintptr_t drawable, std::uint64_t now, GLsizei& w,
                   GLsizei& h) {
    if (s.ws == GlWindowSystem::GLX) {
        if (drawable != s.size_drawable || now - s.size_ns >= GLX_SIZE_REFRESH_NS) {
            unsigned int uw = 0, uh = 0;
            glx().query(display, drawable, GLX_WIDTH_ATTRIBUTE, &uw);
            glx().query(display, drawable, GLX_HEIGHT_ATTRIBUTE, &uh);
            s.width = static_cast<GLsizei>(uw);
            s.height = static_cast<GLsizei>(uh);
            s.size_drawable = drawable;
            s.size_ns = now;
        }
        w = s.width;
        h = s.height;
    } else {
        int iw = 0, ih = 0;
        void* surface = reinterpret_cast<void*>(drawable);
        if (!egl().query(display, surface, EGL_WIDTH_ATTRIBUTE, &iw) ||
            !egl().query(display, surface, EGL_HEIGHT_ATTRIBUTE, &ih))
            return false;
        w = iw;
        h = ih;
    }
    return w > 0 && h > 0 && w <= 32768 && h <= 32768;
}

void draw(GlContextSlot& s, GLsizei w, GLsizei h, bool light, const PanelSensors& sensors, HudCorner corner) {
    const GlFunctions& f = s.f;
    // Drawing while the game's transform feedback records would feed the panel into it.
    if (s.caps.version >= 40) {
        GLboolean active = GL_FALSE, paused = GL_FALSE;
        f.GetBooleanv(GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
        f.GetBooleanv(GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
        if (active && !paused) return;
    }
    const bool first = s.program == 0;
    // The game's pending errors are taken once, so that the overlay's own can be told apart.
    if (first) {
        int pending = 0;
        while (pending < 32 && f.GetError() != GL_NO_ERROR) ++pending;
    }

    SavedState v;
    save_and_set(s, v, w, h);
    GLboolean doublebuffer = GL_FALSE;
    f.GetBooleanv(GL_DOUBLEBUFFER, &doublebuffer);  // of the default framebuffer, now bound
    // A single-buffered window's swap shows nothing new: the panel would go straight to the screen.
    const char* failed = doublebuffer ? nullptr : "single-buffered windows are not drawn on";
    if (doublebuffer && first) failed = make_objects(s, v);
    if (doublebuffer && !failed) {
        build_panel(s.stats->figures(), sensors, light, *s.panel);
        const float scale = panel_scale(static_cast<std::uint32_t>(h));
        float ox = 0, oy = 0;
        panel_origin(corner, static_cast<float>(w), static_cast<float>(h), s.panel->width * scale,
                     s.panel->height * scale, ox, oy);
        if (!first) {
            f.UseProgram(s.program);
            f.BindVertexArray(s.vao);
            f.BindBuffer(GL_ARRAY_BUFFER, s.vbo);
            f.BindTexture(GL_TEXTURE_2D, s.texture);
        }
        f.Uniform2f(s.at_origin, ox, oy);
        f.Uniform2f(s.at_extent, static_cast<float>(w), static_cast<float>(h));
        f.Uniform1f(s.at_scale, scale);
        s.region = (s.region + 1) % REGIONS;
        f.BufferSubData(GL_ARRAY_BUFFER, REGION_BYTES * s.region,
                        static_cast<GLsizeiptr>(sizeof(OverlayVertex) * s.panel->vertex_count), s.panel->vertices);
        f.DrawArrays(GL_TRIANGLES, static_cast<GLint>(PANEL_MAX_VERTICES * s.region),
                     static_cast<GLsizei>(s.panel->vertex_count));
    }
    restore(s, v);
    // The first draw is checked, state restoring included; later ones repeat it.
    if (!failed && doublebuffer && !s.checked_first_draw) {
        if (f.GetError() != GL_NO_ERROR) failed = "drawing raised a GL error";
        s.checked_first_draw = true;
    }
    if (failed) {
        say_off(failed);
        delete_objects(s);  // after the restore: none of them is bound any more
        s.state = SlotState::OFF;
    }
}

}  // namespace

void gl_overlay_before_swap(GlWindowSystem ws, void* display, std::uintptr_t drawable) noexcept {
    void* context = nullptr;
    if (ws == GlWindowSystem::GLX) {
        const GlxCalls& c = glx();
        if (!c.complete()) return;
        context = c.context();
        // A swap of a drawable that is not the current one is the window system's alone.
        if (!context || c.drawable() != drawable || c.display() != display) return;
    } else {
        const EglCalls& c = egl();
        if (!c.complete()) return;
        context = c.context();
        if (!context || reinterpret_cast<std::uintptr_t>(c.surface(EGL_DRAW_SURFACE)) != drawable ||
            c.display() != display)
            return;
    }
    GlContextSlot* s = slot_for(context);
    if (!s) return;
    std::lock_guard g(s->lock);
    if (s->key.load(std::memory_order_acquire) != context) return;  // destroyed meanwhile
    if (s->state == SlotState::FRESH) first_swap(*s, ws);
    if (s->state != SlotState::READY) return;

    const std::uint64_t t = now_ns();
    s->stats->add_present(t);
    latest_hud(s->hud);
    const HudView hud = hud_view(s->hud, t);
    if (hud.hidden) return;
    GLsizei w = 0, h = 0;
    if (!drawable_size(*s, display, drawable, t, w, h)) return;  // a minimised or vanished window
    draw(*s, w, h, hud.light, hud.sensors, probe_options().corner);
}

void gl_overlay_context_destroying(GlWindowSystem ws, void* context) noexcept {
    if (!context) return;
    for (auto& s : g_slots) {
        if (s.key.load(std::memory_order_acquire) != context) continue;
        std::lock_guard g(s.lock);
        if (s.key.load(std::memory_order_acquire) != context) return;
        // Its names mean something only in its own context; elsewhere they go with it.
        if (s.state == SlotState::READY && current_context(ws) == context) delete_objects(s);
        s.state = SlotState::FRESH;
        s.key.store(nullptr, std::memory_order_release);
        return;
    }
}

namespace {
// After a fork only the calling thread exists: a slot it did not hold must not stay locked.
__attribute__((constructor)) void register_gl_fork_handler() {
    ::pthread_atfork(nullptr, nullptr, [] {
        for (auto& s : g_slots) new (&s.lock) std::mutex;
    });
}
}  // namespace

}  // namespace velmora::probe
