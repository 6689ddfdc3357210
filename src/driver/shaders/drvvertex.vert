#version 450
// Screen-space vertices to clip space: pixel centres moved by half a pixel, and
// multiplied through by w so that colours and uvs interpolate with perspective.
layout(location = 0) in vec4 inPosition;  // x, y, z, rhw
layout(location = 1) in vec4 inDiffuse;   // stored B, G, R, A
layout(location = 2) in vec4 inSpecular;
layout(location = 3) in vec2 inUv;

layout(set = 1, binding = 0) uniform VSUniforms { vec4 screen; };

layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;
layout(location = 2) out vec2 outUv;

void main()
{
    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;
    gl_Position = vec4(((inPosition.x + 0.5) * screen.x - 1.0) * w, ((inPosition.y + 0.5) * screen.y + 1.0) * w,
                       inPosition.z * w, w);
    outDiffuse  = inDiffuse.zyxw;
    outSpecular = inSpecular.zyxw;
    outUv       = inUv;
}
