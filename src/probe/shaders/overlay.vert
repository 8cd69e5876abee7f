#version 450
// The overlay's quads: positions in font pixels from the panel's corner,
// scaled and placed by the push constants, colours given as sRGB bytes.
layout(push_constant) uniform Placement {
    vec2 origin;   // panel corner in the image, pixels
    vec2 extent;   // image size, pixels
    float scale;   // image pixels per font pixel
    uint linear;   // 1: the image stores linear values (an sRGB or float format)
} pc;

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;

void main() {
    vec2 p = (pc.origin + in_pos * pc.scale) / pc.extent * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
    out_uv = in_uv;
    vec3 c = in_color.rgb;
    // An sRGB image encodes on write, so it must be handed linear values.
    if (pc.linear != 0u) c = mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
    out_color = vec4(c, in_color.a);
}
