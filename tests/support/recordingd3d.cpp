/*
 * Replaces the device calls with functions that append to the installed recorder's list and report
 * success with 0, so tests can inspect states and draws in the order they were made. The scene
 * part starts Tessel on the null GPU and leaves a camera inside its update, ready for drawing.
 */
#include "support/recordingd3d.h"

#include "driver/drvsystem.h"
#include "support/drvstart.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
D3DRecorder* gRecorder;

int32_t recRs(uint32_t state, uint32_t value)
{
    gRecorder->calls.push_back({'r', state, value, nullptr, {}, {}});
    return 0;
}
int32_t recTss(uint32_t stage, uint32_t state, uint32_t value)
{
    // Only the first stage is recorded; calls for other stages succeed without a trace.
    if (stage == 0)
        gRecorder->calls.push_back({'s', state, value, nullptr, {}, {}});
    return 0;
}
int32_t recTexture(uint32_t, TwRaster* raster)
{
    gRecorder->calls.push_back({'t', 0, 0, raster, {}, {}});
    return 0;
}
int32_t recDraw(uint32_t type, uint32_t, TwIm2DVertex* v, uint32_t n, uint32_t)
{
    // The vertices are copied, so a caller may reuse its buffer after the draw.
    gRecorder->calls.push_back({'d', type, n, nullptr, std::vector<TwIm2DVertex>(v, v + n), {}});
    return 0;
}
int32_t recIndexed(uint32_t type, uint32_t, TwIm2DVertex* v, uint32_t n, uint16_t* indices, uint32_t ni, uint32_t)
{
    gRecorder->calls.push_back(
        {'i', type, n, nullptr, std::vector<TwIm2DVertex>(v, v + n), std::vector<uint16_t>(indices, indices + ni)});
    return 0;
}
const TwD3DDeviceCalls kRecording = {recRs, recTss, recTexture, recDraw, recIndexed};
}  // namespace

std::vector<float> D3DCall::drawnZ() const
{
    std::vector<float> z;
    // An index past the vertices yields -1 instead of a read out of bounds: with three vertices,
    // indices 0, 2, 5 give two real depths and then -1.
    if (kind == 'i')
        for (uint16_t i : indices)
            z.push_back(i < vertices.size() ? vertices[i].z : -1.0f);
    else
        for (const TwIm2DVertex& v : vertices)
            z.push_back(v.z);
    return z;
}

// One recorder receives the calls at a time; it has to outlive its installation, since the
// callbacks go through gRecorder.
void D3DRecorder::install()
{
    gRecorder = this;
    twD3DSetDeviceCalls(&kRecording);
}

void D3DRecorder::uninstall() { twD3DSetDeviceCalls(nullptr); }

std::vector<D3DCall> D3DRecorder::draws() const
{
    std::vector<D3DCall> out;
    for (const D3DCall& c : calls)
        if (c.kind == 'd' || c.kind == 'i')
            out.push_back(c);
    return out;
}

int D3DRecorder::count(char kind, uint32_t state) const
{
    int n = 0;
    // For draws, a holds the primitive type, so count('d', type) counts the plain draws of that
    // type. Texture calls store 0 there.
    for (const D3DCall& c : calls)
        n += c.kind == kind && c.a == state;
    return n;
}

bool D3DScene::start()
{
    // Static, so the setting is made once, before the first start, and lasts until the process
    // ends.
    static EnvVar gpu("VSL_GPU", "null");
    if (!drvTestStartTessel(320, 240, 32, attach))
        return false;
    camera = TwCameraCreate();
    frame  = TwRasterCreate(64, 64, 0, kTwRasterTypeCamera);
    z      = TwRasterCreate(64, 64, 0, kTwRasterTypeZBuffer);
    if (!camera || !frame || !z)
        return false;
    TwCameraSetFrame(camera, TwFrameCreate());
    TwCameraSetRaster(camera, frame);
    TwCameraSetZRaster(camera, z);
    // The update is left open on purpose of the draws that follow; null here means it could not
    // begin.
    return TwCameraBeginUpdate(camera) != nullptr;
}

TwIm2DVertex im2DVertex(float x, float y, float z, uint32_t diffuse)
{
    return {x, y, z, 1.0f, diffuse, 0xFF000000u, 0.0f, 0.0f};
}
