/*
 * Draws models, either through callbacks on their atomics or as a whole clump placed at the
 * camera. The callbacks tint the model, draw it by its loaded render function or the library's
 * default, and then put the shared colour back. One model at a time can be registered with the
 * update list; it is drawn triangle by triangle through Im3D, using scratch buffers shared by all
 * atomics. Those buffers are made at initialisation, grow on demand and are freed at shutdown, so
 * initialisation must come first.
 */
#include "Qge/Com/QglTw/qtwmdlrender.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twtexture.h"

uint32_t gQtwModelColor1 = 0xFFFFFFFFu;
uint32_t gQtwModelColor2 = 0xFFFFFFFFu;

namespace {
constexpr int32_t kStartVertices  = 512;
constexpr int32_t kStartTriangles = 256;

uint32_t               gReady;
TwIm3DVertex*          gVertices;
uint32_t*              gColours;
uint8_t*               gVertexFlags;
// Room is counted in vertices, not bytes, and is 0 after a failed allocation so that a later grow
// tries again.
int32_t                gVertexRoom;
uint16_t*              gIndices;
int32_t                gTriangleRoom;
QtwUpdateNode*         gNode;
QtwModel*              gRegistered;
TpAtomicCallBackRender gDefaultRender;  // none in this system: clumps keep the library's own

TwCamera* currentCamera()
{
    return TwEngineInstance ? static_cast<TwCamera*>(TwEngineInstance->curCamera) : nullptr;
}

// Falls back to the world origin when there is no camera or it has no frame.
TwV3d cameraPosition(TwCamera* camera)
{
    TwFrame* f = camera ? TwCameraGetFrame(camera) : nullptr;
    return f ? TwFrameGetLTM(f)->pos : TwV3d{0, 0, 0};
}

TpAtomic* setCallback(TpAtomic* atomic, void* fn)
{
    qtwAtomicSetRenderCallback(atomic, reinterpret_cast<TpAtomicCallBackRender>(fn));
    return atomic;
}

TpAtomic* renderEach(TpAtomic* atomic, void*)
{
    qtwModelRenderAtomic(atomic);
    return atomic;
}

// Also accepts a null model, which draws with the library's callback.
void drawLoaded(TpAtomic* atomic, const QtwModel* model)
{
    const TpAtomicCallBackRender fn = model && model->definition ? model->definition->loadedRender : nullptr;
    (fn ? fn : tpAtomicRenderCallback)(atomic);
}

// Makes the scratch buffers at least this large; they never shrink. Old contents are dropped, not
// copied, so call it before filling them. The buffers are null on the first call, so qmemFree is
// handed null then.
bool grow(int32_t vertices, int32_t triangles)
{
    if (vertices > gVertexRoom) {
        qmemFree(gVertices);
        qmemFree(gColours);
        qmemFree(gVertexFlags);
        gVertices    = static_cast<TwIm3DVertex*>(qmemAlloc(uint32_t(vertices) * uint32_t(sizeof(TwIm3DVertex))));
        gColours     = static_cast<uint32_t*>(qmemAlloc(uint32_t(vertices) * 4u));
        gVertexFlags = static_cast<uint8_t*>(qmemAlloc(uint32_t(vertices)));
        gVertexRoom  = gVertices && gColours && gVertexFlags ? vertices : 0;
    }
    if (triangles > gTriangleRoom) {
        qmemFree(gIndices);
        // Three 16-bit indices per triangle make 6 bytes, so 256 triangles take 1536.
        gIndices      = static_cast<uint16_t*>(qmemAlloc(uint32_t(triangles) * 6u));
        gTriangleRoom = gIndices ? triangles : 0;
    }
    return vertices <= gVertexRoom && triangles <= gTriangleRoom;
}

// Changes only the raster, passing the current flags back, and skips the call when that raster is
// already set.
void setRaster(TwRaster* raster)
{
    if (raster != gQtwRenderExtra)
        gQglRenderStateHooks.setRenderState(gQtwRenderFlags, raster);
}

// Draws the first triangles of gIndices, so it must run between a successful TwIm3DTransform and
// TwIm3DEnd. A negative material or one without a texture draws with no raster.
void drawRun(const TpGeometry* g, int32_t material, int32_t triangles)
{
    if (!triangles)
        return;
    const TpMaterial* m = material >= 0 ? TpGeometryGetMaterial(g, material) : nullptr;
    const TwTexture*  t = m ? TpMaterialGetTexture(m) : nullptr;
    setRaster(t ? TwTextureGetRaster(t) : nullptr);
    TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, gIndices, triangles * 3);
}

// Draws a line from the parent to each child, then recurses, so depth follows the hierarchy. A
// frame without children draws nothing.
void drawFramesBelow(TwFrame* parent)
{
    for (TwFrame* c = parent->child; c; c = c->next) {
        TwIm3DVertex v[2] = {};
        v[0].position     = TwFrameGetLTM(parent)->pos;
        v[1].position     = TwFrameGetLTM(c)->pos;
        const uint32_t colour = 0xFF0000FFu;
        std::memcpy(&v[0].colour, &colour, 4);
        std::memcpy(&v[1].colour, &colour, 4);
        // TwIm3DEnd pairs only with a transform that succeeded.
        if (TwIm3DTransform(v, 2, nullptr, 0)) {
            TwIm3DRenderLine(0, 1);
            TwIm3DEnd();
        }
        drawFramesBelow(c);
    }
}

// The clump's frame at the camera, for models drawn around the viewer.
void moveToCamera(QtwModel* model)
{
    TwFrame* f = TpClumpGetFrame(model->clump);
    if (!f)
        return;
    const TwV3d at = cameraPosition(currentCamera());
    // Replacing, not combining, also discards any rotation or scale in the frame's own matrix.
    TwMatrixTranslate(TwFrameGetMatrix(f), &at, twCombineReplace);
    // Tells the library the matrix changed, so that world matrices are worked out again.
    TwFrameUpdateObjects(f);
}
}  // namespace

// Pointers are nulled before grow, which frees whatever they hold. Returns 0 when the buffers
// could not be made.
int qtwModelRenderInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gNode         = nullptr;
    gRegistered   = nullptr;
    gVertexRoom   = gTriangleRoom = 0;
    gVertices     = nullptr;
    gColours      = nullptr;
    gVertexFlags  = nullptr;
    gIndices      = nullptr;
    gReady        = 1;
    return grow(kStartVertices, kStartTriangles) ? 1 : 0;
}

int qtwModelRenderShutdown()
{
    // Taken off the update list first, so no update can draw with freed buffers.
    qtwModelRenderUnregister();
    qmemFree(gVertices);
    qmemFree(gColours);
    qmemFree(gVertexFlags);
    qmemFree(gIndices);
    gVertices     = nullptr;
    gColours      = nullptr;
    gVertexFlags  = nullptr;
    gIndices      = nullptr;
    gVertexRoom   = gTriangleRoom = 0;
    gReady        = 0;
    return 1;
}

TpAtomic* qtwModelRenderCallback(TpAtomic* atomic)
{
    QtwModel* model = qtwMdlGetUserData(atomic);
    if (model)
        qtwModelSetColor(model, model->tint);
    drawLoaded(atomic, model);
    if (model)
        qtwModelSetColor(model, gQtwModelColor1);
    return atomic;
}

// Turns the atomic about the vertical axis to the camera's heading, ignoring pitch, so it stays
// upright. The render state is pushed and popped around the draw, leaving the caller's state as it
// was.
TpAtomic* qtwModelRenderBillboard(TpAtomic* atomic)
{
    QtwModel* model = qtwMdlGetUserData(atomic);
    if (model)
        qtwModelSetColor(model, model->tint);
    gQglRenderStateHooks.pushRenderState();
    // The mask clears every bit that 0x2222 sets, so the addition cannot carry: 0x4411 becomes
    // 0x0011, then 0x2233.
    const uint32_t word = (gQtwRenderFlags & ~(0x2u | 0x20u | 0xFF00u)) + 0x2222u;
    if (word != gQtwRenderFlags || gQtwRenderExtra)
        gQglRenderStateHooks.setRenderState(word, nullptr);
    TwCamera*       camera = currentCamera();
    const TwMatrix* view   = camera && TwCameraGetFrame(camera) ? TwFrameGetLTM(TwCameraGetFrame(camera)) : nullptr;
    const int32_t   a      = view ? qmathAtan2(view->at.x, view->at.z) : 0;
    if (TwFrame* f = TpAtomicGetFrame(atomic)) {
        TwMatrix*   m     = TwFrameGetLTM(f);
        const TwV3d pos   = m->pos;
        const TwV3d axis  = {0.0f, -1.0f, 0.0f};
        // The factor is 360 / 65536, turning a 16-bit angle into degrees. A heading of 16384 gives
        // -90 about the downward axis, which is +90 about the upward one.
        const float angle = float(-int32_t(int16_t(uint16_t(a)))) * 0.0054931640625f;
        TwMatrixRotate(m, &axis, angle, twCombineReplace);
        // The replacing rotation wiped the position, so the saved one is put back.
        m->pos = pos;
    }
    drawLoaded(atomic, model);
    gQglRenderStateHooks.popRenderState();
    if (model)
        qtwModelSetColor(model, gQtwModelColor1);
    return atomic;
}

void qtwAtomicSetRenderCallback(TpAtomic* atomic, TpAtomicCallBackRender fn)
{
    atomic->renderCallBack = fn;
    // Counts the change, as the field is written directly.
    atomic->changeCounter++;
}

void qtwModelSetRenderCallback(QtwModel* model, TpAtomicCallBackRender fn)
{
    if (fn && model->clump)
        TpClumpForAllAtomics(model->clump, setCallback, reinterpret_cast<void*>(fn));
}

void qtwModelSetDefaultRenderCallback(QtwModel* model)
{
    if (gDefaultRender)
        qtwModelSetRenderCallback(model, gDefaultRender);
}

// The first model wins: later calls do nothing until qtwModelRenderUnregister. The update list
// holds the bare pointer, so the model must outlive its registration.
void qtwModelRenderRegister(QtwModel* model)
{
    if (gNode)
        return;
    gNode       = qtwRegisterUpdateFunction(1, qtwModelRender, model, 0);
    gRegistered = gNode ? model : nullptr;
}

void qtwModelRenderUnregister()
{
    if (gNode)
        qtwUnregisterUpdateFunction(gNode);
    gNode       = nullptr;
    gRegistered = nullptr;
}

QtwModel* qtwModelRenderRegistered() { return gRegistered; }

int32_t qtwModelRender(void* data)
{
    QtwModel* model = static_cast<QtwModel*>(data);
    QGE_ASSERT(model->definition->flags & 0x01, "Not coded");
    moveToCamera(model);
    TpClumpForAllAtomics(model->clump, renderEach, nullptr);
    return 1;
}

// Draws one atomic around the viewer with a far clip of 300, which is put back on each path out.
// Returns 0 only when there is no camera.
int qtwModelRenderAtomic(TpAtomic* atomic)
{
    TwCamera*   camera = currentCamera();
    if (!camera)
        return 0;
    // Im3D took the camera's near and far at its begin update: the sky's far
    // clip reaches the camera record, not the clipping of this update.
    const float far    = TwCameraGetFarClipPlane(camera);
    TwCameraSetFarClipPlane(camera, 300.0f);
    const TpGeometry* g = TpAtomicGetGeometry(atomic);
    const int32_t     nv = g ? TpGeometryGetNumVertices(g) : 0;
    const int32_t     nt = g ? TpGeometryGetNumTriangles(g) : 0;
    const TpMorphTarget* target = g ? TpGeometryGetMorphTarget(g, 0) : nullptr;
    const TwV3d* positions = target ? TpMorphTargetGetVertices(target) : nullptr;
    // without geometry the camera keeps its own far clip
    if (!g || !positions || !grow(nv, nt)) {
        TwCameraSetFarClipPlane(camera, far);
        return 1;
    }
    TwFrame*  frame = TpAtomicGetFrame(atomic);
    TwMatrix* world = frame ? TwFrameGetLTM(frame) : nullptr;
    if (world) {
        // Overwrites the position in the world matrix but keeps its rotation. The model sits 2
        // below the camera: a camera at height 10 puts it at 8.
        world->pos = cameraPosition(camera);
        world->pos.y += -2.0f;
    }
    const TwTexCoords* uv = TpGeometryGetTexCoords(g);
    for (int32_t i = 0; i < nv; i++) {
        TwIm3DVertex& v = gVertices[i];
        // The buffer is reused between atomics, so fields not set below must be cleared.
        v               = TwIm3DVertex{};
        v.position      = positions[i];
        v.colour        = TwRGBA{0xFF, 0xFF, 0xFF, 0xFF};
        v.u             = uv ? uv[i].u : 0.0f;
        v.v             = uv ? uv[i].v : 0.0f;
    }
    // Bits 0x2 and 0x8 end up clear and 0x20 set: 0x440B becomes 0x0001, then 0x1221.
    const uint32_t word = (gQtwRenderFlags & ~(0x2u | 0x8u | 0x20u | 0xFF00u)) + 0x1220u;
    if (word != gQtwRenderFlags)
        gQglRenderStateHooks.setRenderState(word, gQtwRenderExtra);
    // With depth test and write both off, the model leaves no depth behind and anything drawn
    // later covers it.
    TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
    TwRenderStateSet(twRsZWriteEnable, reinterpret_cast<void*>(0));
    if (TwIm3DTransform(gVertices, nv, world, twIm3DVertexUV)) {
        const TpTriangle* tris     = TpGeometryGetTriangles(g);
        int32_t           material = nt ? tris[0].matIndex : -1;
        int32_t           run      = 0;
        // Neighbouring triangles of the same material are gathered into one draw. Materials 0, 0,
        // 1, 0 make three draws of 2, 1 and 1 triangles, as only adjacent ones join. Each run
        // refills gIndices from the start, so the old run is drawn before its indices are
        // overwritten.
        for (int32_t i = 0; i < nt; i++) {
            if (tris[i].matIndex != material) {
                drawRun(g, material, run);
                material = tris[i].matIndex;
                run      = 0;
            }
            for (int k = 0; k < 3; k++)
                gIndices[run * 3 + k] = tris[i].vertIndex[k];
            run++;
        }
        // The loop draws a run only when the material changes, so the last one is left for here.
        // Without triangles the run is 0 and nothing is drawn.
        drawRun(g, material, run);
        TwIm3DEnd();
    }
    TwCameraSetFarClipPlane(camera, far);
    TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(1));
    TwRenderStateSet(twRsZWriteEnable, reinterpret_cast<void*>(1));
    return 1;
}

// Draws at once through the library and the atomics' own callbacks, not through Im3D. A skinned
// clump is updated before it is rendered, so the draw uses the current pose.
int qtwModelRenderDirect(QtwModel* model)
{
    QGE_ASSERT(model->definition->flags & 0x01, "Not coded");
    moveToCamera(model);
    if (model->definition->flags & kQtwDefSkinned)
        TpSkinClumpUpdate(model->clump);
    TpClumpRender(model->clump);
    return 1;
}

void qtwModelDrawFrames(QtwModel* model)
{
    if (TwFrame* root = model->clump ? TpClumpGetFrame(model->clump) : nullptr)
        drawFramesBelow(root);
}
