/*
 * Keeps the numbered parameters, converts points and matrices between Tessel space and engine
 * space, and shadows the library's render state. Callers reach parameters by id through
 * qtwSetParameter and qtwGetParameter, where the id decides whether an argument is an address or
 * the value itself. The conversions use the scale stored by parameter 1, so that must be set
 * first. Render state is held as one packed word and a raster; qtwSetRenderState sends only what
 * differs from them, which works only once qtwResetRenderState has made library and shadow agree.
 */
#include "Qge/Com/QglTw/qtwparam.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmovie.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/qgeassert.h"
#include "tessel/im/twrenderstate.h"
#include "platform/vslcrtfmt.h"
#include "platform/vslmain.h"
#include "tessel/core/twengine.h"

float    gQtwFrameLimit;
float    gQtwWorldScale;
float    gQtwWorldScaleRecip;
float    gQtwBounds[8];
uint32_t gQtwClearOn;
TwRGBA   gQtwClearColor;
uint32_t gQtwParamFlags;

// The word and raster last sent to the library. Changing these states directly in the library
// leaves the shadow stale, and qtwSetRenderState then skips changes that are needed.
uint32_t      gQtwRenderFlags;
TwRaster*     gQtwRenderExtra;
QtwStateEntry gQtwStateStack[4];
int32_t       gQtwStateDepth;

// Filled by position, so the order must follow the struct. The quad drawer is stored as void* and
// must be cast back to its real type before a call.
QglSystemSlots gQglSystemSlots = {
    {qtwGraphicLibraryInitialize, qtwGraphicLibraryShutdown, qtwEpicFail},
    {qtwRegisterUpdateFunction, qtwUnregisterUpdateFunction, qtwRunUpdateList, qtwGetParameter,
     reinterpret_cast<void*>(qtwprimDrawQuads)},
};
QglRenderStateHooks gQglRenderStateHooks = {
    qtwTimeGetTime, qtwSetParameter, qtwResetRenderState, qtwSetRenderState, qtwPushRenderState, qtwPopRenderState,
};

namespace {
enum : int32_t {
    kStateTexture = 1,
    kStateAddress = 2,
    kStatePerspective = 3,
    kStateZTest = 4,
    kStateShade = 5,
    kStateZWrite = 6,
    kStateFilter = 7,
    kStateSrcBlend = 8,
    kStateDestBlend = 9,
    kStateVertexAlpha = 10,
    kStateBorder = 11,
    kStateFog = 12,
    kStateFogColour = 13,
    kStateFogType = 14,
    kStateIm2DDefer = 17,
    kStateAddressU = 18,  // ignored by the library, set all the same
    kStateAddressV = 19,
};

// The value itself travels in the pointer argument; it is not an address.
void set(int32_t state, uint32_t value) { TwRenderStateSet(state, reinterpret_cast<void*>(uintptr_t(value))); }

void setAddressing(uint32_t word)
{
    const uint32_t mode = (word & 0x20) ? 3 : 1;
    set(kStateAddress, mode);
    set(kStateAddressU, mode);
    set(kStateAddressV, mode);
}

void setBlend(uint32_t word)
{
    set(kStateSrcBlend, (word >> 8) & 0xF);
    set(kStateDestBlend, (word >> 12) & 0xF);
}

[[noreturn]] void unknownParameter(int32_t id)
{
    static char why[64];
    crtSnprintf(why, sizeof why, "Unknown parameter:%d", id);
    QGE_FAIL(why);
}

// Copies the bytes, so p needs no float alignment.
float floatAt(const void* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// For ids that pass a number in the pointer argument: keeps its low 32 bits.
uint32_t valueOf(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// Returns 1 for every id it accepts. Ids 6, 10, 11, 17, 18, 19 and 21 can only be read, so setting
// one ends in unknownParameter.
int qtwSetParameter(int32_t id, void* a, void* b)
{
    switch (id) {
    case 0: gQtwFrameLimit = floatAt(a); return 1;
    case 1:
        gQtwWorldScale      = floatAt(a);
        // The reciprocal is renewed with the scale, so change the scale through this parameter. A
        // scale of 2 stores 0.5; zero would give infinity.
        gQtwWorldScaleRecip = 1.0f / gQtwWorldScale;
        return 1;
    case 2: std::memcpy(gQtwBounds, a, sizeof gQtwBounds); return 1;
    case 3: gQtwClearOn = valueOf(b); return 1;
    case 4: std::memcpy(&gQtwClearColor, b, 4); return 1;
    case 5: qtwCameraSetClip(static_cast<QtwCamera*>(a), 0.0f, floatAt(b)); return 1;
    case 7: qtwCameraSetFog(static_cast<QtwCamera*>(a), valueOf(b)); return 1;
    case 8: {
        uint32_t colour;
        std::memcpy(&colour, b, 4);
        qtwCameraSetFogColor(static_cast<QtwCamera*>(a), colour);
        return 1;
    }
    case 9: qtwCameraSetFogMargin(static_cast<QtwCamera*>(a), floatAt(b)); return 1;
    // Ids 12, 16 and 13 own bits 0, 1 and 2. Each replaces its bit with the lowest bit of a, so a
    // value of 2 counts as off.
    case 12: gQtwParamFlags = (gQtwParamFlags & ~1u) | (valueOf(a) & 1); return 1;
    case 13: gQtwParamFlags = (gQtwParamFlags & ~4u) | ((valueOf(a) & 1) << 2); return 1;
    case 14: qtwTextureSetMipmapping(valueOf(a)); return 1;
    case 15: return 1;
    case 16: gQtwParamFlags = (gQtwParamFlags & ~2u) | ((valueOf(a) & 1) << 1); return 1;
    case 20: vslWinMainGlobals.quitKeyOff = 1; return 1;
    default: unknownParameter(id);
    }
}

int qtwGetParameter(int32_t id, void* out, void* in)
{
    switch (id) {
    case 0: std::memcpy(out, &gQtwFrameLimit, 4); return 1;
    case 1: std::memcpy(out, &gQtwWorldScale, 4); return 1;
    case 2: std::memcpy(out, gQtwBounds, sizeof gQtwBounds); return 1;
    case 3: std::memcpy(out, &gQtwClearOn, 4); return 1;
    case 4: std::memcpy(out, &gQtwClearColor, 4); return 1;
    case 5: std::memset(out, 0, 4); return 0;
    case 6: {
        QGE_ASSERT(in, "Invalid camera specified.");
        float z = TwIm2DGetNearScreenZ();
        std::memcpy(out, &z, 4);
        return 1;
    }
    case 7:
    case 8:
    case 9: return 1;
    case 10: {
        float w = float(gQtwScreenW);
        std::memcpy(out, &w, 4);
        return 1;
    }
    case 11: {
        float h = float(gQtwScreenH);
        std::memcpy(out, &h, 4);
        return 1;
    }
    case 17: {
        // A direction, so the world centre is not subtracted as it is in qtwToEngine. With scale
        // 2, (1, 2, 3) becomes (2, -4, -6).
        TwV3d d;
        std::memcpy(&d, in, sizeof d);
        const float v[3] = {d.x * gQtwWorldScale, -d.y * gQtwWorldScale, -d.z * gQtwWorldScale};
        std::memcpy(out, v, sizeof v);
        return 1;
    }
    case 18: {
        // An engine length to Tessel units; id 19 goes the other way. With scale 2, 10 gives 5
        // here and 20 there.
        float v = floatAt(in) * gQtwWorldScaleRecip;
        std::memcpy(out, &v, 4);
        return 1;
    }
    case 19: {
        float v = floatAt(in) * gQtwWorldScale;
        std::memcpy(out, &v, 4);
        return 1;
    }
    case 21: *static_cast<void**>(out) = &vslWinMainGlobals; return 1;
    default: unknownParameter(id);
    }
}

QVec3 qtwToEngine(const TwV3d& r)
{
    // Y and z change sign together, which is a half turn about x and keeps the handedness. With
    // centre (10, 0, 0) and scale 2, (11, 3, 4) becomes (2, -6, -8).
    const float s = gQtwWorldScale;
    const TwV3d& c = gQtwWorldCenter;
    return QVec3{(r.x - c.x) * s, -(r.y - c.y) * s, -(r.z - c.z) * s};
}

TwV3d qtwFromEngine(const QVec3& e)
{
    // The exact reverse of qtwToEngine, dividing by the scale, which must therefore not be zero.
    const float s = gQtwWorldScale;
    const TwV3d& c = gQtwWorldCenter;
    return TwV3d{c.x + e.x / s, c.y - e.y / s, c.z - e.z / s};
}

void qtwConvertMatrix(QMatrix* out, const TwMatrix* in)
{
    const TwV3d p = in->pos;
    const QVec3 e = qtwToEngine(p);
    // The sign flip is applied to both the rows and the columns, so an identity rotation stays an
    // identity. The axes are not scaled; only the position is.
    const float rows[4][3] = {
        {in->right.x, -in->right.y, -in->right.z},
        {-in->up.x, in->up.y, in->up.z},
        {-in->at.x, in->at.y, in->at.z},
        {e.x, e.y, e.z},
    };
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++)
            out->m[i][j] = rows[i][j];
        // Zero in all four rows, the position row included; code that needs 1 in the corner must
        // write it itself.
        out->m[i][3] = 0.0f;
    }
}

void qtwResetRenderState()
{
    // Every state is sent without comparing, because the shadow may not match the library yet.
    // Perspective, shading, border and fog are set here and not touched by qtwSetRenderState.
    gQtwRenderFlags = kQtwRenderReset;
    gQtwRenderExtra = nullptr;
    TwRenderStateSet(kStateTexture, nullptr);
    setAddressing(gQtwRenderFlags);
    set(kStatePerspective, 1);
    set(kStateZTest, 1);
    set(kStateShade, 2);
    set(kStateZWrite, 1);
    set(kStateFilter, 2);
    set(kStateVertexAlpha, (gQtwRenderFlags & 8) ? 0 : 1);
    set(kStateBorder, 0xFFFFFFFFu);
    set(kStateFog, 0);
    set(kStateFogColour, 0xFFFFFFFFu);
    set(kStateFogType, 1);
    set(kStateIm2DDefer, 1);
    setBlend(gQtwRenderFlags);
}

int qtwSetRenderState(uint32_t word, TwRaster* raster)
{
    uint32_t changed = gQtwRenderFlags ^ word;
    if (changed) {
        if (changed & 1) {
            set(kStateZTest, 1 - (word & 1));
            set(kStateZWrite, 1 - (word & 1));
        }
        if (changed & 4)
            set(kStateFilter, (word & 4) ? 1 : 2);
        if (changed & 0x20)
            setAddressing(word);
        if (changed & 0xFF02) {
            // without blending the factors are one and zero and vertex alpha is off
            if (!(word & 2)) {
                // Forces the factors and bit 3, then compares afresh so that the tests below see
                // the forced bits. With 0x1208 stored, a request for 0 becomes 0x1208 again and
                // nothing is sent.
                word    = (word & ~0xFF0Au) + 0x1208;
                changed = gQtwRenderFlags ^ word;
            }
            if (changed & 0xFF00)
                setBlend(word);
        }
        if (changed & 8)
            set(kStateVertexAlpha, (word & 8) ? 0 : 1);
        gQtwRenderFlags = word;
    }
    if (raster != gQtwRenderExtra) {
        TwRenderStateSet(kStateTexture, raster);
        gQtwRenderExtra = raster;
    }
    return 1;
}

int qtwPushRenderState()
{
    if (gQtwStateDepth >= 4) {
        gQdebugPrint("Render state stack is full");
        return 0;
    }
    // Only the pointer is kept, so the raster must still exist when the entry is popped.
    gQtwStateStack[gQtwStateDepth++] = QtwStateEntry{gQtwRenderFlags, gQtwRenderExtra};
    return 1;
}

int qtwPopRenderState()
{
    if (gQtwStateDepth <= 0) {
        gQdebugPrint("Render state stack is empty");
        return 0;
    }
    const QtwStateEntry e = gQtwStateStack[--gQtwStateDepth];
    // Goes through the hook table, so a replaced setRenderState entry is honoured here too.
    if (e.word != gQtwRenderFlags || e.raster != gQtwRenderExtra)
        gQglRenderStateHooks.setRenderState(e.word, e.raster);
    return 1;
}

// Sends nothing to the library, so qtwResetRenderState has to run before the shadow can be relied
// on. The scale is zero until parameter 1 is set.
void qtwParametersClear()
{
    gQtwFrameLimit      = 0.0f;
    gQtwWorldScale      = 0.0f;
    gQtwWorldScaleRecip = 0.0f;
    std::memset(gQtwBounds, 0, sizeof gQtwBounds);
    gQtwClearOn    = 0;
    gQtwClearColor = TwRGBA{};
    gQtwParamFlags = 0;
    gQtwRenderFlags = 0;
    gQtwRenderExtra = nullptr;
    std::memset(gQtwStateStack, 0, sizeof gQtwStateStack);
    gQtwStateDepth = 0;
}
