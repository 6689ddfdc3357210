#pragma once
// The D3D back end's instancing of atomics and world sectors into resource
// entries, and the mesh renderer that draws them mesh by mesh.
#include <cstdint>

struct TpMeshHeader;
struct TpWorldSectorSource;

// Triangles a mesh header's index lists make; meshes of fewer than 3 indices make none.
int32_t twD3DMeshHeaderTriangles(const TpMeshHeader* header);

void twD3DAtomicMorph(void* atomic);
// The sector instance stage on a sector's arrays as given.
void* twD3DSectorInstanceFrom(void* sector, const TpWorldSectorSource* source);
// The screen vertex's diffuse from its camera-space colour, as it is or
// scaled by factors (red, green, blue scales and the alpha that replaces its own).
void twD3DModulateColor(int32_t vertex, const float* factors);
void twD3DVertexColor(int32_t vertex);
