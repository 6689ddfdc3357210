// The lit pipelines' render stage: the instanced triangles drawn mesh by
// mesh, each with its material's texture, filter, addressing and colour.
#include <cmath>
#include <cstring>

#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/geometry/tpmesh.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twd3dmesh.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twtexture.h"

namespace {
// Draws an instance's triangles one mesh at a time. When the geometry modulates by material
// colour, the diffuse words of the mesh's vertices are rewritten from their camera-space colours,
// with mark bits so that a vertex named by several indices is done once per mesh. The texture
// states are then set, and the triangles go through the shared index list, which is flushed before
// the next mesh starts.
constexpr float kOver255 = 0.003921568859368563f;

void* asValue(intptr_t v) { return reinterpret_cast<void*>(v); }

void clearMarks()
{
    if (twD3DVertexBits)
        std::memset(twD3DVertexBits, 0, size_t((int64_t(twD3DVertexBitsSize) + 31) / 8));
}

// True the first time a vertex is asked about since the marks were cleared.
bool firstVisit(uint16_t v)
{
    if (v >= twD3DVertexBitsSize)
        return false;  // the marks could not grow: no colour rather than a write past them
    // One bit per vertex: vertex 70 is bit 6 of word 2.
    uint32_t&      word = twD3DVertexBits[v / 32];
    const uint32_t bit  = 1u << (v % 32);
    if (word & bit)
        return false;
    word |= bit;
    return true;
}

uint32_t channel(float v) { return uint32_t(twD3DRound(v)); }

// Seven indices make five triangles as a strip and two as a list. Fewer than three make none,
// which also keeps the strip's subtraction from going below zero.
int32_t meshTriangles(const TpMesh& m, bool strip)
{
    if (m.numIndices < 3)
        return 0;
    return strip ? int32_t(m.numIndices - 2) : int32_t(m.numIndices / 3);
}
}  // namespace

void twD3DVertexColor(int32_t v)
{
    const float* c = twD3DCamBase[v].colour;
    // The channels are not masked, so each must already round to 0 to 255 or it spills into its
    // neighbour: 255, 128, 0 with alpha 255 packs to 0xFFFF8000.
    twD3DTLBase[v].diffuse = channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

void twD3DModulateColor(int32_t v, const float* f)
{
    const float* c = twD3DCamBase[v].colour;
    // The alpha factor replaces the vertex's alpha and is on the 0 to 255 scale, while the other
    // three are fractions: red 200 with factor 128/255 gives about 100.
    twD3DTLBase[v].diffuse = channel(f[3]) << 24 | channel(c[0] * f[0]) << 16 | channel(c[1] * f[1]) << 8 |
                             channel(c[2] * f[2]);
}

void twD3DRenderMeshes(void* record)
{
    const TwD3DInstanceData& d     = static_cast<TwD3DInstance*>(record)->data;
    const TwD3DIm3DLevel&    level = *twD3DIm3DLevel;
    if (level.andClip != 0)
        return;
    if (twD3DVertexBitsSize < d.vertexCount)
        twD3DVertexBitsAlloc(d.vertexCount);
    TwRenderStateSet(twRsShadeMode, asValue(2));
    twIm3DGouraud = 1;
    const TpMeshHeader* h = static_cast<const TpMeshHeader*>(d.meshHeader);
    if (!h || h->numMeshes == 0)
        return;
    const bool      strip    = h->flags & kTpMeshTriStrip;
    const bool      modulate = d.geometryFlags & kTpGeometryModulateMaterialColor;
    const TpMesh*   meshes   = tpMeshHeaderMeshes(h);
    // Runs on through all the meshes, three indices per triangle even for strips, so the
    // instance's list must follow the mesh order. The mesh's own indices serve only the colouring.
    const uint16_t* tri      = d.indices;
    for (uint32_t m = 0; m < h->numMeshes; m++) {
        const TpMesh&     mesh = meshes[m];
        const int32_t     t    = meshTriangles(mesh, strip);
        const TpMaterial* mat  = mesh.material;
        const TwTexture*  tex  = mat ? mat->texture : nullptr;
        TwRaster*         raster     = tex ? tex->raster : nullptr;
        const int32_t     filter     = tex ? tex->filterMode : 0;
        const int32_t     addressing = tex ? tex->addressing : 0;
        const TwRGBA      colour     = mat ? mat->color : TwRGBA{255, 255, 255, 255};
        twD3DIndexListResize(&twD3DTriIndices, twD3DTriIndices.count + 3 * uint32_t(t) + 20);
        // The AND is 255 only when all four channels are: a single 254 makes it 254.
        const bool white = (colour.red & colour.green & colour.blue & colour.alpha) == 255;
        if (modulate && !white) {
            TwRenderStateSet(twRsVertexAlpha, asValue(colour.alpha != 255));
            const float f[4] = {colour.red * kOver255, colour.green * kOver255, colour.blue * kOver255,
                                colour.alpha * 1.0f};
            clearMarks();
            for (uint32_t i = 0; i < mesh.numIndices; i++)
                if (firstVisit(mesh.indices[i]))
                    twD3DModulateColor(mesh.indices[i], f);
        } else {
            TwRenderStateSet(twRsVertexAlpha, asValue(0));
            if (modulate) {
                // White needs no scaling, but a vertex shared with an earlier tinted mesh would
                // otherwise keep that tint.
                clearMarks();
                for (uint32_t i = 0; i < mesh.numIndices; i++)
                    if (firstVisit(mesh.indices[i]))
                        twD3DVertexColor(mesh.indices[i]);
            }
        }
        twD3DIndexStart();
        twD3DIm3DMakeRoom(2 * t, 2 * t + 20);
        TwRenderStateSet(twRsTextureRaster, raster);
        if (raster) {
            TwRenderStateSet(twRsTextureFilter, asValue(filter));
            TwRenderStateSet(twRsTextureAddress, asValue(addressing));
            // A raster implies a material, so this is the material's colour and not the white
            // default.
            if (addressing == 4)
                TwRenderStateSet(twRsBorderColour,
                                 asValue(intptr_t(uint32_t(colour.alpha) << 24 | uint32_t(colour.red) << 16 |
                                                  uint32_t(colour.green) << 8 | colour.blue)));
        }
        for (int32_t k = 0; k < t; k++, tri += 3) {
            const int32_t a = tri[0], b = tri[1], c = tri[2];
            // The loop header still advances past a dropped triangle, so the later ones stay in
            // step.
            if (a >= level.vertexCount || b >= level.vertexCount || c >= level.vertexCount)
                continue;
            if (twD3DIm3DLevel->orClip == 0) {
                if (!twD3DTriCull(a, b, c))
                    twD3DIndexTri(a, b, c);
            } else {
                twD3DRenderTriIndices(a, b, c);
            }
        }
        // The next mesh may recolour shared vertices and change the texture states, so this mesh's
        // triangles must go out first.
        twD3DIndexFlush();
    }
}
