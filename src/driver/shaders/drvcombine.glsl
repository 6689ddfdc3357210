// Stage 0's combine, specular, vertex fog and the 8-bit alpha test, shared by both fragment shaders.
vec4 combine(vec4 t, vec4 diffuse)
{
    vec3  colour = ops.x == 2 ? t.rgb : ops.x == 3 ? diffuse.rgb : t.rgb * diffuse.rgb;
    float alpha  = ops.y == 2 ? t.a : ops.y == 3 ? diffuse.a : t.a * diffuse.a;
    return vec4(colour, alpha);
}

vec4 finish(vec4 c, vec4 specular)
{
    vec3 colour = c.rgb;
    if (params.z != 0.0)
        colour = clamp(colour + specular.rgb, 0.0, 1.0);
    if (params.y != 0.0)
        colour = fogColor.rgb + (colour - fogColor.rgb) * specular.a;
    float a8   = roundEven(clamp(c.a, 0.0, 1.0) * 255.0);
    float r8   = roundEven(params.x * 255.0);
    bool  pass = true;
    switch (ops.w) {
    case 1: pass = false; break;
    case 2: pass = a8 < r8; break;
    case 3: pass = a8 == r8; break;
    case 4: pass = a8 <= r8; break;
    case 5: pass = a8 > r8; break;
    case 6: pass = a8 != r8; break;
    case 7: pass = a8 >= r8; break;
    default: break;
    }
    if (!pass)
        discard;
    return vec4(colour, c.a);
}
