#pragma once
// The D3D back end's lighting: the applier of the lit pipelines, the five
// lighting functions that add one light to the camera-space colour
// accumulators, and the colours stage that turns them into diffuse words.
#include <cstdint>

struct TpLight;
struct TpSurfaceProperties;
struct TwMatrix;

void twD3DApplyLight(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                     const TpSurfaceProperties* surface);

void twD3DLightAmbient(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                       const TpSurfaceProperties* surface);
void twD3DLightDirectional(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                           const TpSurfaceProperties* surface);
void twD3DLightPoint(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                     const TpSurfaceProperties* surface);
void twD3DLightSpot(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                    const TpSurfaceProperties* surface);
void twD3DLightSoftSpot(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                        const TpSurfaceProperties* surface);

void twD3DLightColors(void* record);

// A colour channel kept inside 0 to 255 by its bit pattern: negatives give 0,
// anything above 255 (NaN too) 255.
float twD3DClampChannel(float value);
