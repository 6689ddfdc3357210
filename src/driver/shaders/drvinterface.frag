#version 450
#extension GL_GOOGLE_include_directive : require
// Interface art: smooth (1), sharp pixel-art sampling (2), blur (3).
layout(location = 0) in vec4 inDiffuse;
layout(location = 1) in vec4 inSpecular;
layout(location = 2) in vec2 inUv;

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 3, binding = 0) uniform PSUniforms
{
    ivec4 ops;
    vec4  params;
    vec4  fogColor;
    vec4  uvBox;
};

layout(location = 0) out vec4 outColour;

#include "drvcombine.glsl"

void main()
{
    int  mode = int(params.w);
    vec2 size = vec2(textureSize(tex, 0));
    vec2 uv   = inUv;
    if (mode == 2) {
        vec2 p = inUv * size;
        // the nearest texel edge: away from it the texel's centre, across it
        // a blend one screen pixel wide
        vec2 c = floor(p + 0.5);
        vec2 f = max(1.0 / max(max(abs(dFdx(p)), abs(dFdy(p))), vec2(0.0001)), vec2(1.0));
        uv     = (c + clamp((p - c) * f, -0.5, 0.5)) / size;
    }
    if (mode == 1 || mode == 2) {
        // keep linear filtering inside the draw's own rectangle of the texture
        vec2 lo  = uvBox.xy * size;
        vec2 hi  = uvBox.zw * size;
        vec2 mid = (lo + hi) * 0.5;
        uv       = clamp(uv * size, min(lo + 0.5, mid), max(hi - 0.5, mid)) / size;
    }
    vec4 t = vec4(1.0);
    if (ops.z != 0) {
        if (mode == 3) {
            t = vec4(0.0);
            for (int i = -2; i <= 2; i++)
                for (int j = -2; j <= 2; j++)
                    t += float((3 - abs(i)) * (3 - abs(j))) * textureLod(tex, inUv + vec2(4 * i, 4 * j) / size, 0.0);
            t /= 81.0;
        } else {
            t = texture(tex, uv);
        }
    }
    vec4 c = combine(t, inDiffuse);
    if (mode == 3)
        c.rgb *= fogColor.w;
    outColour = finish(c, inSpecular);
}
