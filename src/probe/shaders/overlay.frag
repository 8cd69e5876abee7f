#version 450
// The font's coverage (one channel) times the quad's colour; solid quads
// sample a fully covered texel.
layout(set = 0, binding = 0) uniform sampler2D font;

layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_color;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(in_color.rgb, in_color.a * texture(font, in_uv).r);
}
