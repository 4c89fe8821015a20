#version 440
// The frosted grid over a backdrop: each cell is a frosted pane (the backdrop blurred
// within the cell's own bounds, under a thin tint) multiplied with the backdrop beneath it.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float cells;   // cells per row and per column
    vec2 spread;   // distance between two blur taps, in texture coordinates
    vec2 inset;    // half a texel, in texture coordinates
    vec4 tint;     // the pane's tint, premultiplied
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 uv = qt_TexCoord0;
    // The pane blurs only what lies behind its own cell: taps stay half a texel inside it.
    vec2 cellMin = floor(uv * cells) / cells + inset;
    vec2 cellMax = (floor(uv * cells) + 1.0) / cells - inset;

    // A Gaussian of 9 by 9 taps, sigma two taps.
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int y = -4; y <= 4; ++y) {
        for (int x = -4; x <= 4; ++x) {
            float weight = exp(-float(x * x + y * y) / 8.0);
            sum += weight * texture(source, clamp(uv + vec2(x, y) * spread, cellMin, cellMax));
            weights += weight;
        }
    }
    vec4 pane = sum / weights * (1.0 - tint.a) + tint;
    vec4 backdrop = texture(source, uv);
    // Multiply: the backdrop's colour times the pane's; the backdrop's coverage stays.
    fragColor = vec4(backdrop.rgb * pane.rgb, backdrop.a) * qt_Opacity;
}
