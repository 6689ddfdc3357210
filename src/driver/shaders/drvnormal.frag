#version 450
#extension GL_GOOGLE_include_directive : require
layout(location = 0) in vec4 inDiffuse;
layout(location = 1) in vec4 inSpecular;
layout(location = 2) in vec2 inUv;

layout(set = 2, binding = 0) uniform sampler2D tex;
layout(set = 3, binding = 0) uniform PSUniforms
{
    ivec4 ops;
    vec4  params;
    vec4  fogColor;
};

layout(location = 0) out vec4 outColour;

#include "drvcombine.glsl"

void main()
{
    vec4 t    = ops.z != 0 ? texture(tex, inUv) : vec4(1.0);
    outColour = finish(combine(t, inDiffuse), inSpecular);
}
