// A material read from its chunk file, drawn on the GPU: its texels show, and
// the magenta one lets the background through.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "support/bmpwriter.h"
#include "support/drvstart.h"
#include "support/iffwriter.h"
#include "support/logcapture.h"
#include "support/qtwtexengine.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"

namespace {
constexpr int kSize = 64;

// Processing the file returns only a status, so the hook is how the test gets hold of the
// material.
QtwMaterial* gMade;
void         keep(QtwMaterial* m, void*) { gMade = m; }

// Red, green / blue, magenta.
std::string materialFile()
{
    const uint32_t texels[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFF00FF}};
    BmpSpec        s;
    s.width = s.height = 2;
    s.bitCount         = 24;
    s.data             = bmpRows(2, 2, 24, [&](int x, int y) { return texels[y][x]; });
    std::string bmp    = bmpFile(s);
    // Rounds the image up to a multiple of four bytes, so 70 would become 72 and 72 stays as it
    // is.
    bmp.resize((bmp.size() + 3) & ~size_t(3));
    IffWriter def;
    // The leading 72 is the size of the fixed part: four words (16), 40 bytes, the colour (4) and
    // three words (12). The eight name bytes after it bring the body to 80.
    def.u32(72).u32(0).u32(0).u32(0).bytes(std::string(40, '\0')).u32(0xFFFFFFFFu).u32(0).u32(0).u32(0);
    def.bytes(std::string("Quad\0\0\0\0", 8));
    return IffWriter().begin("MATI").chunk("MADF", def.data()).chunk("TBMP", bmp).end().data();
}
}  // namespace

TEST(QtwMatGpu, AMaterialsTextureDrawsWithItsMagentaClear)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr) << log.text();
    // The Qge modules get the library's own allocator, so these pointers are set after the library
    // has started and before qmemInitialize.
    const TwMemoryFunctions* mem = TwOsGetMemoryInterface();
    gTwMalloc                    = mem->twmalloc;
    gTwFree                      = mem->twfree;
    gTwRealloc                   = mem->twrealloc;
    qmemInitialize();
    gQtwParamFlags = 1;
    ASSERT_TRUE(qfileInitialize() && qstringInit() && qiffInitialize() && qtwTextureSystemInitialize() &&
                qtwmatInitialize());
    // Has to be installed before the file is processed, since the hook is called during that call.
    qtwmatSetMaterialHook(keep);
    ASSERT_EQ(qtwTestProcessIff(materialFile()), 1);
    ASSERT_NE(gMade, nullptr);
    TwRaster* texture = qtwmatGetRaster(gMade, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(qtwTextureGetWidth(qtwmatGetTexture(gMade, 0)), 2u);

    TwCamera* camera = TwCameraCreate();
    TwRaster* frame  = TwRasterCreate(kSize, kSize, 0, kTwRasterTypeCamera);
    TwRaster* z      = TwRasterCreate(kSize, kSize, 0, kTwRasterTypeZBuffer);
    ASSERT_TRUE(camera && frame && z);
    TwCameraSetFrame(camera, TwFrameCreate());
    TwCameraSetRaster(camera, frame);
    TwCameraSetZRaster(camera, z);
    ASSERT_NE(TwCameraBeginUpdate(camera), nullptr) << log.text();
    // The same blue as the third texel, which is why the keyed corner is expected to match its
    // left neighbour.
    const TwRGBA clear = {0, 0, 255, 255};
    ASSERT_NE(TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ), nullptr);
    TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
    // With the z test off, the quad's depth of 0.5 cannot decide whether it shows.
    TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
    TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1));
    TwRenderStateSet(twRsSrcBlend, reinterpret_cast<void*>(5));
    TwRenderStateSet(twRsDestBlend, reinterpret_cast<void*>(6));
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, texture), 1);
    const float   s    = float(kSize);
    // Opaque white leaves the texel colours as they are, so the transparency in the picture comes
    // from the texture alone.
    const uint32_t w   = 0xFFFFFFFFu;
    // Two triangles share the diagonal from the top left to the bottom right. The last two numbers
    // of a vertex run from 0 to 1 across the quad, so each of the 2 x 2 texels covers 32 x 32
    // pixels.
    TwIm2DVertex  v[6] = {{0, 0, 0.5f, 1, w, 0, 0, 0}, {s, 0, 0.5f, 1, w, 0, 1, 0}, {s, s, 0.5f, 1, w, 0, 1, 1},
                          {0, 0, 0.5f, 1, w, 0, 0, 0}, {s, s, 0.5f, 1, w, 0, 1, 1}, {0, s, 0.5f, 1, w, 0, 0, 1}};
    ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v, 6), 1);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    // Drops the render state's reference to the texture once drawing is over.
    TwRenderStateSet(twRsTextureRaster, nullptr);

    const std::string path = dir.file("shot.bmp");
    ASSERT_EQ(drvGpuSaveShot(drvRasterTexture(frame), kSize, kSize, path.c_str()), 1) << log.text();
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    ASSERT_NE(loaded, nullptr);
    // Fixes the byte order to red, green, blue, alpha, whatever layout the bitmap loaded with; the
    // probes index bytes directly.
    SDL_Surface* shot = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(loaded);
    ASSERT_NE(shot, nullptr);
    struct Probe {
        int     x, y;
        uint8_t rgb[3];
    };
    // texel centres, where filtering takes nothing from the neighbours
    const Probe probes[] = {
        {16, 16, {255, 0, 0}}, {47, 16, {0, 255, 0}}, {16, 47, {0, 0, 255}}, {47, 47, {0, 0, 255}}};
    for (const Probe& p : probes) {
        // Rows are stepped by pitch, which may be larger than width times 4.
        const uint8_t* px = static_cast<const uint8_t*>(shot->pixels) + p.y * shot->pitch + p.x * 4;
        // Pixel 47 has its centre at 47.5, half a pixel from the texel centre at 48. Linear
        // filtering then mixes in 1/64 of the neighbour on each axis, about 4 levels of 255, well
        // within the tolerance of 24.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(px[k], p.rgb[k], 24) << p.x << "," << p.y << " channel " << k;
    }
    // the keyed texel is the clear colour showing through, not magenta or black
    const uint8_t* keyed = static_cast<const uint8_t*>(shot->pixels) + 47 * shot->pitch + 47 * 4;
    // Magenta would give a red of 255 here. Black would pass this line, but the fourth probe
    // already demands blue.
    EXPECT_LT(keyed[0], 40);
    SDL_DestroySurface(shot);
    // Lets queued GPU work finish before the test ends.
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
