/*
 * Runs the game frame by frame and switches between the menu and a level. lmifInitialize sets up
 * the engine; lmifRunFrame then shows the legal pictures on its first call and afterwards hands
 * the tick to menuFrame or actionFrame by gQsystemMode. The mode may change during their updates:
 * menuFrame answers with loadLevel, actionFrame with tearDownLevel. The menu art in gLmArt and the
 * level's static memory above gLmPrevMark therefore belong to different modes. Loading pictures,
 * the sunlight colour, key maps and movies are handled here too.
 */
#include "com/qge/LmIF/lmapp.h"

#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwmovie.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "Qge/QgeMods/qobjlight.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qramdisk.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"
#include "com/action/action.h"
#include "com/qge/LmIF/lmifqactorleast.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmappdebug.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qactor.h"
#include "com/qge/qmotion.h"
#include "com/qge/qprim.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vslimports.h"
#include "platform/vslmain.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"

uint8_t  gQsystemMode;
// 1 until lmifRunFrame has shown the legal pictures, then -1.
int32_t  gLmFirstFrame = 1;
// Static heap position from before the level; tearDownLevel releases back to it.
void*    gLmPrevMark;
// The menu art's block, owned here and offered as a RAM disk file; null while a level runs.
void*    gLmArt;
// Progress of the loading bar, set back to 0 when a load begins.
uint16_t gLmLoadFlag;
QObj*    gLmMainLight;
// Entry n - 1 belongs to marker n and is null where the level has no such light.
QObj*    gLmSpotLights[3];
int32_t  gLmSunTick;

// The scene names of "Scene.Txt" and the loading bar's totals (data/levels.txt).
#include "com/qge/levels.inc"

namespace {
enum : uint8_t {
    kDikEscape = 0x01, kDikW = 0x11, kDikE = 0x12, kDikR = 0x13, kDikReturn = 0x1C, kDikA = 0x1E, kDikS = 0x1F,
    kDikD = 0x20, kDikF = 0x21, kDikGrave = 0x29, kDikSpace = 0x39, kDikNum7 = 0x47, kDikNum8 = 0x48,
    kDikNum9 = 0x49, kDikNum4 = 0x4B, kDikNum5 = 0x4C, kDikNum6 = 0x4D, kDikAdd = 0x4E, kDikNum0 = 0x52,
    kDikNumEnter = 0x9C, kDikRControl = 0x9D, kDikHome = 0xC7, kDikUp = 0xC8, kDikPrior = 0xC9, kDikLeft = 0xCB,
    kDikRight = 0xCD, kDikEnd = 0xCF, kDikDown = 0xD0, kDikNext = 0xD1, kDikInsert = 0xD2, kDikDelete = 0xD3,
    kKeyMapEnd = 0xFF,
};
}  // namespace

// Pairs of key code and button number, closed by kKeyMapEnd. Two keys may share a button, as the
// arrows do with 6 and 7 in sets 1, 2 and 4. The longest sets fill 31 of the 32 bytes, so one more
// pair there needs wider rows.
const uint8_t kLmKeyMaps[kLmKeyMapSets][32] = {
    {kDikLeft, 4, kDikRight, 5, kDikUp, 6, kDikDown, 7, kDikE, 8, kDikS, 9, kDikF, 10, kDikD, 11, kDikW, 14, kDikR,
     15, kDikEscape, 12, kDikReturn, 13, kDikSpace, 20, kKeyMapEnd},
    {kDikNum4, 4, kDikNum6, 5, kDikNum8, 6, kDikNum5, 7, kDikSpace, 8, kDikS, 9, kDikD, 10, kDikNum0, 11, kDikA,
     14, kDikF, 15, kDikGrave, 12, kDikReturn, 13, kDikEscape, 20, kDikUp, 6, kDikDown, 7, kKeyMapEnd},
    {kDikA, 4, kDikD, 5, kDikW, 6, kDikS, 7, kDikNum8, 8, kDikNum4, 9, kDikNum6, 10, kDikNum5, 11, kDikNum7, 14,
     kDikNum9, 15, kDikAdd, 12, kDikReturn, 13, kDikEscape, 20, kDikUp, 6, kDikDown, 7, kKeyMapEnd},
    {kDikLeft, 4, kDikRight, 5, kDikUp, 6, kDikDown, 7, kDikNum5, 8, kDikNum4, 9, kDikNum6, 10, kDikRControl, 11,
     kDikNum0, 14, kDikNumEnter, 15, kDikEnd, 12, kDikReturn, 13, kDikEscape, 20, kKeyMapEnd},
    {kDikA, 4, kDikD, 5, kDikW, 6, kDikS, 7, kDikHome, 8, kDikInsert, 9, kDikPrior, 10, kDikSpace, 11, kDikDelete,
     14, kDikNext, 15, kDikGrave, 12, kDikReturn, 13, kDikEscape, 20, kDikUp, 6, kDikDown, 7, kKeyMapEnd},
};

namespace {
const char kArtLibrary[]  = "assets\\intwrap.qal";
const char kShimSource[]  = "com\\qge\\LmIF\\MissingQGE.cpp";
const uint32_t kLegalMs   = 3000;
const uint32_t kNoBackground = 0x80000000u;
const uint8_t kFrameColour[4] = {0x18, 0x29, 0x39, 0xFF};
const uint8_t kBarColour[4]   = {0xB4, 0xAD, 0x42, 0xFF};
const uint8_t kMainLight[4]   = {0x80, 0x80, 0x80, 0xFF};  // ambient grey

enum : uint32_t { kArtEntry = 0, kLegalEntry = 1, kLoadingEntry = 2, kDemoLoadingEntry = 3, kLegal2Entry = 4 };

QtwMaterial*       gLmLoadTexture;
QtwUpdateNode*     gLmLoadNode;
// Found on the first art load and kept for later ones.
const QfileDevice* gLmRamDisk;
char               gLmArtName[128];

void setParam(int32_t id, void* a, void* b) { qtwSetParameter(id, a, b); }
// Some parameters take the address of a value, others the value itself carried in the pointer;
// this makes the second kind.
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

void setLimit(float limit) { setParam(0, &limit, nullptr); }
void setClearOn(uint32_t on) { setParam(3, nullptr, word(on)); }

float screenParam(int32_t id)
{
    float v = 0;
    qtwGetParameter(id, &v, nullptr);
    return v;
}

// A millisecond's sleep between polls: the pads are still read a thousand
// times a second, and the wait no longer holds a core.
void waitUntil(uint32_t since, uint32_t ms)
{
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while (vslTimeGetTime() - since < ms) {
        qpadPoll();
        vslStandSleep(1);
    }
}

// One asset entry of the wrapper made into a sprite texture, read through a
// static-heap block that is released again once the texture exists.
QtwMaterial* loadPicture(QfileLibraryHandle* lib, uint32_t entry, const char* name)
{
    void* mark = qmemStaticMark();
    // The find selects the entry in the handle, and the size and read calls below work on that
    // entry. A missing, empty or unreadable one gives null.
    if (!qassetFind(lib, 0, entry)) {
        qmemStaticRelease(mark);
        return nullptr;
    }
    const uint32_t size  = qassetSize(lib);
    void*          block = size ? qmemStaticAlloc(size) : nullptr;
    QtwMaterial*   made  = nullptr;
    if (block && qassetRead(lib, block))
        made = qtwmatLoadSpriteTexture(block, size, name, 0);
    qmemStaticRelease(mark);
    return made;
}

// A missing library gives null here, so a level can still load without its picture; legalPictures
// treats the same case as fatal.
QtwMaterial* loadingPicture(uint32_t entry)
{
    QfileLibraryHandle* lib = qassetOpenLibrary(kArtLibrary);
    if (!lib)
        return nullptr;
    QtwMaterial* made = loadPicture(lib, entry, "LOADING");
    qassetCloseLibrary(lib);
    return made;
}

void showPicture(QtwMaterial* texture)
{
    if (qtwCameraBegin(qtwCameraFirst())) {
        lmappDrawSprite(texture);
        qtwCameraEnd();
    }
    qtwShowRaster(1);
}

void legalPictures()
{
    QfileLibraryHandle* lib = qassetOpenLibrary(kArtLibrary);
    if (!lib)
        QGE_FAIL("Interface asset wrapper does not exist!");
    QtwMaterial* first = loadPicture(lib, kLegalEntry, "LEGAL");
    uint32_t     shown = vslTimeGetTime();
    showPicture(first);
    waitUntil(shown, kLegalMs);
    if (first)
        qtwmatReleaseTexture(first);
    // The second picture's clock starts before its load, so the art and menu setup below count
    // towards its three seconds: 1200 ms of work leaves a wait of 1800 ms.
    shown                = vslTimeGetTime();
    QtwMaterial* second  = loadPicture(lib, kLegal2Entry, "LEGAL2");
    // Closed before lmappLoadInterfaceArt, which opens the same library for itself.
    qassetCloseLibrary(lib);
    showPicture(second);
    if (second)
        qtwmatReleaseTexture(second);
    lmappLoadInterfaceArt();
    lmifQueryScreen();
    frontendInitApp();
    waitUntil(shown, kLegalMs);
}

uint32_t backgroundColour()
{
    const QScenePoint* globals = qtwcamFindMarker(qstrHash("Globals"), 1);
    if (!globals || !globals->user)
        return kNoBackground;
    uint32_t colour;
    // The first four bytes of the marker's data are the colour word; memcpy reads them whatever
    // their alignment.
    std::memcpy(&colour, globals->user, 4);
    return colour;
}

// Adds the main light and up to three spots. A spot points at the SpotLightT marker of the same
// number if there is one, otherwise along the direction stored in its own marker.
void initSpotLights()
{
    gLmMainLight = qsceneAddLight(0, 1, kMainLight);
    if (gLmMainLight)
        qobjLightSetFlags(gLmMainLight, 1);
    for (uint32_t n = 1; n <= 3; n++) {
        gLmSpotLights[n - 1]    = nullptr;
        const QScenePoint* spot = qtwcamFindMarker(qstrHash("SpotLight"), n);
        if (!spot || !spot->user)
            continue;
        QObj* light = qsceneAddLight(0, 0, spot->user);
        if (!light)
            continue;
        gLmSpotLights[n - 1]      = light;
        const QScenePoint* target = qtwcamFindMarker(qstrHash("SpotLightT"), n);
        QVec3              dir;
        if (target) {
            qvec3Sub(&dir, &target->position, &spot->position);
            qobjLightSetFlags(light, 1);
        } else {
            dir = spot->b;
        }
        // Brought to length 1: a spot 10 above its target gives (0, -10, 0), then (0, -1, 0). A
        // zero vector is left as it is, which avoids a division by zero.
        const double len = qvec3Length(&dir);
        if (len > 0.0)
            qvec3Scale(&dir, &dir, float(1.0 / len));
        qobjLightSetDirection(light, &dir);
    }
}

// A level load runs inside the menu branch of the tick that asked for it.
void loadLevel()
{
    for (int i = 0; i < 3; i++)
        vslMenuUpdate();
    setClearOn(1);
    vslMenuShutdown();
    // Taken before the level's own loading starts, so one release in tearDownLevel gives that
    // memory back.
    gLmPrevMark = qmemStaticMark();
    lmifRegisterFlush();
    lmifResetOrderTable();
    lmappFreeInterfaceArt();
    gLmLoadTexture = loadingPicture(gPlayerCount == 0 ? kDemoLoadingEntry : kLoadingEntry);
    gLmLoadFlag    = 0;
    // Registered for the length of the load. The texture travels as the callback's argument; if it
    // is null, the bar is drawn without a picture.
    gLmLoadNode    = qtwRegisterUpdateFunction(6, lmappDrawLoading, gLmLoadTexture, 0);
    // The demo is picked before gSelLevelSetting is read below, so a level chosen there still
    // counts.
    if (gPlayerCount == 0)
        actionPickDemo();
    // The range is tested first because the number indexes kLevelSceneNames.
    if (gSelLevelSetting < 0 || gSelLevelSetting >= kLmLevels || qsceneOpen(kLevelSceneNames[gSelLevelSetting]) != 1)
        QGE_FAIL("Error loading level");
    uint32_t colour = backgroundColour();
    setParam(4, nullptr, &colour);
    uint32_t clear = kNoBackground;
    if (gLmCamera)
        setParam(8, qobjGetModel(gLmCamera), &clear);
    lmappLinkFaces(qtaginfGetFaces(), qtaginfGetFaceCount());
    initSpotLights();
    lmappResetPropColors();
    lmappAttachLightObjects();
    qactorTableInit();
    actionInitialize();
    // Levels run under a limit of 30 and the menus under 60, which tearDownLevel sets again.
    setLimit(30.0f);
    if (gLmLoadTexture)
        qtwmatReleaseTexture(gLmLoadTexture);
    gLmLoadTexture = nullptr;
    if (gLmLoadNode)
        qtwUnregisterUpdateFunction(gLmLoadNode);
    gLmLoadNode = nullptr;
    if (ContrlerPad* pad = contrlerGet(0); pad && pad->device)
        qpadSetKeyMap(pad->device, lmappKeyMap(vslSaveProfiles[0].keyMapSet));
    for (int i = 0; i < 3; i++)
        qtwOnIdle();
}

void tearDownLevel()
{
    // The roller callback goes first, so it cannot run on a level that is being shut down.
    if (gLmRollerNode) {
        qtwUnregisterUpdateFunction(gLmRollerNode);
        gLmRollerNode = nullptr;
    }
    actionShutdown();
    qsceneClose();
    // Cleared along with the scene, so no pointer to a closed scene's light stays behind;
    // lmappUpdateSun tests gLmMainLight before using it.
    gLmMainLight = nullptr;
    for (QObj*& light : gLmSpotLights)
        light = nullptr;
    lmappShowLoading();
    lmifUnregisterFlush();
    qrollerFreeLists();
    lmappLoadInterfaceArt();
    if (!gLmArt)
        QGE_FAIL("Failed to load interface assets");
    setClearOn(0);
    // Undoes the static allocations made since loadLevel's mark. The loading picture shown above
    // has a mark and release of its own, nested inside this one.
    qmemStaticRelease(gLmPrevMark);
    frontendInitApp();
    setLimit(60.0f);
}

int32_t menuFrame()
{
    // A result other than 0 ends the frame with 0, which lmifRunFrame passes on to its caller.
    if (vslMenuUpdate() != 0)
        return 0;
    // A screen's art loads within one tick; one that never loads is fatal
    // rather than a tick that never ends.
    for (int tries = 0; !gGuiAssetsLoaded && gQsystemMode == kQsystemMenu; tries++) {
        if (tries == kLmMenuLoadTries)
            QGE_FAIL("Interface screen never loaded");
        if (vslMenuUpdate() != 0)
            return 0;
    }
    // The menu update may have asked for a level. It is loaded within this tick, which then skips
    // the sound updates.
    if (gQsystemMode == kQsystemAction) {
        loadLevel();
        return 1;
    }
    vslSoundUpdate();
    vslSoundUpdateStreams();
    return 1;
}

int32_t actionFrame()
{
    cameraPlaybackActive();
    lmifResetOrderTable();
    actionUpdate();
    lmappUpdateSun();
    // The action update may have switched to the menu. Once the level is taken down its rider
    // actors must not be synchronised, hence the early return.
    if (gQsystemMode == kQsystemMenu) {
        tearDownLevel();
        return 1;
    }
    qactorSyncRiderActors();
    vslSoundUpdate();
    vslSoundUpdateStreams();
    return 1;
}

typedef BOOL (*SetWindowTextFn)(HWND window, const char* text);

void setTitle(const char* title)
{
    VslWinMainGlobals* g = nullptr;
    qtwGetParameter(21, &g, nullptr);
    VslProc* slot = vslImportSlot("USER32.dll", "SetWindowTextA");
    VslProc  fn   = slot && *slot ? *slot : vslStandInFind("USER32.dll", "SetWindowTextA");
    if (g && fn)
        reinterpret_cast<SetWindowTextFn>(fn)(g->window, title);
}
}  // namespace

int lmifInitialize()
{
    gLmDebugFlags = 0;
    float scale = 100.0f;
    setParam(1, &scale, nullptr);
    setParam(20, word(1), nullptr);
    setParam(16, word(1), nullptr);
    gLmCamera = qobjCameraCreate();
    if (gLmCamera) {
        void*    cam   = qobjGetModel(gLmCamera);
        uint32_t black = 0;
        float    far = 200.0f, margin = 200.0f;
        setParam(7, cam, word(0));
        setParam(8, cam, &black);
        setParam(5, cam, &far);
        setParam(9, cam, &margin);
    }
    setClearOn(1);
    uint32_t background = 0;
    setParam(4, nullptr, &background);
    setTitle("Vastrel");
    setLimit(60.0f);
    // Needed before the first picture is loaded, as loadPicture takes its blocks from this heap.
    qmemStaticInit(0x400000);
    lmifModelsLoad(lmifModelsDefaultPath());
    // This device exists only while the movies play. Kind 2 is tried first, then kind 0; with
    // neither, the movies play without it.
    QpadDevice* skip = qpadCreateDevice(2);
    if (!skip)
        skip = qpadCreateDevice(0);
    for (const char* movie : {"bin\\movie\\HALVERN.AVI", "bin\\movie\\KORVA.AVI", "bin\\movie\\INTRO.AVI"})
        qtwPlayMovie(movie);
    if (skip)
        qpadDestroyDevice(skip);
    gQprimFontPageList = qmemFreeListCreate(kQprimFontPageBytes, kQprimFontPages, nullptr);
    lmiffxRegisterHandlers();
    vslSoundOpen();
    qactorTableInit();
    actionOpenMotions();
    frontendAllocMacros();
    return 1;
}

int32_t lmifRunFrame(float dt)
{
    gLmElapsed = dt;
    // The first call ends after the legal pictures, before a mode is run. They also load the menu
    // art, which the menu frames that follow rely on.
    if (gLmFirstFrame == 1) {
        legalPictures();
        gLmFirstFrame = -1;
        return 1;
    }
    lmiffxAdaptQuality(dt);
    qpadPoll();
    if (gQsystemMode == kQsystemAction)
        return actionFrame();
    if (gQsystemMode == kQsystemMenu)
        return menuFrame();
    // A mode that is neither action nor menu does nothing, and the frame still counts as good.
    return 1;
}

// Only sets the mode. The load waits until menuFrame looks at it after the menu update has
// returned, so menu code that calls this is not torn down beneath itself.
void qsystemSetActionMode()
{
    gQsystemMode = kQsystemAction;
    gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qsystemSetActionMode()");
}

// Likewise only a switch: actionFrame sees it after actionUpdate and takes the level down there.
void qsystemSetMenuMode()
{
    gQsystemMode = kQsystemMenu;
    gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qsystemSetMenuMode");
}

// Transforms a point by the camera's matrix 0. With no camera, as after lmappShutdown, the point
// passes through unchanged.
void qsystemToListener(const QVec3* in, QVec3* out)
{
    if (!gLmCamera) {
        *out = *in;
        return;
    }
    qmatrixTransformPoint(out, qobjCameraGetMatrix(gLmCamera, 0), in);
}

// Reads the menu art into a block that stays allocated, has the RAM disk present it as a file and
// gives the GUI that file's name. A second load without lmappFreeInterfaceArt between is fatal.
int32_t lmappLoadInterfaceArt()
{
    if (gLmArt)
        QGE_FAIL("Interface art already loaded!");
    QfileLibraryHandle* lib = qassetOpenLibrary(kArtLibrary);
    if (!lib)
        QGE_FAIL("Interface asset wrapper does not exist!");
    // A missing entry counts as size 0, so no block is requested and the test below catches it
    // together with an empty one.
    const uint32_t size = qassetFind(lib, 0, kArtEntry) ? qassetSize(lib) : 0;
    void*          art  = size ? qmemAlloc(size) : nullptr;
    if (!art || !qassetRead(lib, art)) {
        vslLog("app: %s, group 0, entry %u: the menu art cannot be read\n", kArtLibrary, unsigned(kArtEntry));
        QGE_FAIL("Could not load menu art asset file");
    }
    qassetCloseLibrary(lib);
    gLmArt = art;
    if (!gLmRamDisk) {
        const QfileDeviceTable* devices = qfileGetDevices();
        if (!devices)
            QGE_FAIL("No devices!");
        for (uint32_t i = 0; i < devices->count && !gLmRamDisk; i++)
            if (std::strcmp(qfileDeviceName(devices->devices[i]), "rd00") == 0)
                gLmRamDisk = devices->devices[i];
        if (!gLmRamDisk)
            QGE_FAIL("Could not locate a RAM disk device on this system!");
    }
    // The device is given the block's address and size and answers with the file name to use, so
    // the block must not be freed while that name is in use.
    const char* const keys[2]   = {"ADDRESS", "SIZE"};
    const uintptr_t   values[2] = {reinterpret_cast<uintptr_t>(art), size};
    const char*       name      = qfileDeviceControl(gLmRamDisk, 2, keys, values);
    if (!name)
        QGE_FAIL("Could not generate file name for RAM disk");
    // The last byte is never written and stays 0, so a name cut at 127 characters is still
    // terminated.
    std::strncpy(gLmArtName, name, sizeof gLmArtName - 1);
    guiSetAssetFile(gLmArtName);
    return 0;
}

void lmappFreeInterfaceArt()
{
    if (gLmArt) {
        // Revoked before the memory is freed, so the RAM disk does not go on offering a file over
        // a freed block.
        qramdiskRevoke(gLmArt);
        qmemFree(gLmArt);
    }
    gLmArt = nullptr;
}

void lmappDrawSprite(QtwMaterial* texture)
{
    // Parameters 10 and 11 are the screen's width and height, so the quad covers all of it.
    const float w = screenParam(10), h = screenParam(11);
    QtwPrimVertex v[4] = {
        {0, 0, 0, 1, 0, 0, 255, 255, 255, 255},
        {w, 0, 0, 1, 1, 0, 255, 255, 255, 255},
        {w, h, 0, 1, 1, 1, 255, 255, 255, 255},
        {0, h, 0, 1, 0, 1, 255, 255, 255, 255},
    };
    const QtwPrimQuad quad = {lmifqresMaterialHandle(texture), {&v[0], &v[1], &v[2], &v[3]}};
    qtwprimDrawQuads(kQtwPrim2D | 9, &quad, 1, nullptr);
}

// Turns progress into the bar's right edge, at most kLmBarRight. With a total of 400, progress 100
// gives 100 * 436 / 400 = 109 past kLmBarLeft. Multiplying first keeps the fraction that an
// integer division would drop. A level outside the table uses the total of level 0.
int32_t lmappBarRight(uint32_t progress, int32_t level)
{
    const uint32_t total = level >= 0 && level < kLmLevels ? kLevelFrames[level] : kLevelFrames[0];
    const uint32_t x     = kLmBarLeft + progress * 436u / total;
    return x > uint32_t(kLmBarRight) ? kLmBarRight : int32_t(x);
}

namespace {
void fillRect(float x0, float y0, float x1, float y1, const uint8_t* c)
{
    // Coordinates are meant for 640 by 480 and scaled to the real screen: at 1280 by 960 the point
    // (100, 320) lands on (200, 640).
    const float sx = screenParam(10) / 640.0f, sy = screenParam(11) / 480.0f;
    QtwPrimVertex v[4] = {
        {x0 * sx, y0 * sy, 0, 1, 0, 0, c[0], c[1], c[2], c[3]},
        {x1 * sx, y0 * sy, 0, 1, 0, 0, c[0], c[1], c[2], c[3]},
        {x1 * sx, y1 * sy, 0, 1, 0, 0, c[0], c[1], c[2], c[3]},
        {x0 * sx, y1 * sy, 0, 1, 0, 0, c[0], c[1], c[2], c[3]},
    };
    const QtwPrimQuad quad = {0, {&v[0], &v[1], &v[2], &v[3]}};
    qtwprimDrawQuads(kQtwPrim2D | 9, &quad, 1, nullptr);
}
}  // namespace

int32_t lmappDrawLoading(void* texture)
{
    if (!qtwCameraBegin(qtwCameraFirst()))
        return 1;
    // The bar measures pictures drawn, not work done: 25 draws make 100. A draw whose camera
    // cannot begin is not counted.
    gLmLoadFlag = uint16_t(gLmLoadFlag + 4);
    if (texture)
        lmappDrawSprite(static_cast<QtwMaterial*>(texture));
    fillRect(100, 320, 540, 360, kFrameColour);
    fillRect(104, 324, float(lmappBarRight(gLmLoadFlag, gSelLevelSetting)), 356, kBarColour);
    qtwCameraEnd();
    qtwShowRaster(1);
    return 1;
}

void lmappShowLoading()
{
    QtwMaterial* texture = loadingPicture(kLoadingEntry);
    if (!texture)
        return;
    showPicture(texture);
    showPicture(texture);
    qtwmatReleaseTexture(texture);
}

// Resolves face tags into face numbers. The strings are used as binary records: a tag's first 16
// bits hold the id, and the link is written to bytes 8 to 11, so the tag memory must be writable
// and at least 12 bytes long. Faces with no tag or a first word of 0 are skipped.
void lmappLinkFaces(QTagFace* faces, uint32_t count)
{
    for (uint32_t i = 0; faces && i < count; i++) {
        char* tag = const_cast<char*>(faces[i].name);
        uint16_t first = 0;
        if (tag)
            std::memcpy(&first, tag, 2);
        if (!first)
            continue;
        // The low 12 bits are the id: 0x1005 looks for 5. If the first match is an edge of face 7,
        // the link becomes 8; 0 means no face was found.
        const uint16_t id   = first & 0x0FFF;
        uint32_t       link = 0;
        for (uint32_t j = 0; j < count && !link; j++)
            for (int k = 0; k < 3 && !link; k++) {
                uint16_t edge = 0;
                if (faces[j].strings[k])
                    std::memcpy(&edge, faces[j].strings[k], 2);
                if (faces[j].strings[k] && edge == id)
                    link = j + 1;
            }
        std::memcpy(tag + 8, &link, 4);
    }
}

namespace {
QtwModel* propModel(QtwListNode* node)
{
    // The cast needs the list node to be the first member of QpropInst.
    QpropInst* prop = reinterpret_cast<QpropInst*>(node);
    return prop->object ? static_cast<QtwModel*>(qobjGetModel(prop->object)) : nullptr;
}
}  // namespace

// A prop's colour word is its model's first material's: the scene may leave
// its alpha anywhere, and a prop is drawn opaque.
void lmappResetPropColors()
{
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        QtwModel* model = propModel(n);
        if (!model || !qtwModelMaterialCount(model))
            continue;
        TwRGBA*  colour = qtwmatGetColor(qtwModelGetMaterial(model, 0));
        uint32_t word;
        std::memcpy(&word, colour, 4);
        // A word of 0 is left alone, alpha included, and the model's colour is not set.
        if (!word)
            continue;
        // Written through the pointer into the material itself; the model then gets the same word.
        colour->alpha = 0xFF;
        std::memcpy(&word, colour, 4);
        qtwModelSetColor(model, word);
    }
}

void lmappAttachLightObjects()
{
    // The whole hash is compared, so "light_" does not work as a prefix for longer names.
    const uint32_t light = qstrHash("light_");
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        const QpropInst* prop = reinterpret_cast<const QpropInst*>(n);
        if (prop->definition && *prop->definition == light)
            if (QtwModel* model = propModel(n))
                qtwModelSetRenderCallback(model, qtwModelRenderBillboard);
    }
}

// Halves each channel and adds 32, which keeps the light between 32 and 159: 0 gives 32, 200 gives
// 132 and 255 gives 159.
void lmappSunColour(const uint8_t* hit, uint8_t* rgba)
{
    for (int i = 0; i < 3; i++)
        rgba[i] = uint8_t(hit[i] / 2 + 32);
    rgba[3] = 0xFF;
}

void lmappUpdateSun()
{
    // Two calls in three return here: the counter passes 0 and 1, and the work is done when it
    // stands at 2. This spares a line test on the other ticks.
    if (gLmSunTick++ != 2)
        return;
    gLmSunTick    = 0;
    QActor* rider = nullptr;
    QActor* bike  = nullptr;
    riderCurrentActors(&rider, &bike);
    if (!rider)
        return;
    QVec3     from = rider->position, to = rider->position;
    QtwColHit hit{};
    // The test runs 1000 units straight up from the rider, and the colour of the world surface it
    // meets tints the main light. If nothing is hit, the light keeps its last colour.
    to.y += 1000.0f;
    if (!qtwcolLineTest(&from, &to, kQtwColWorld, nullptr, &hit) || !gLmMainLight)
        return;
    uint8_t colour[4];
    lmappSunColour(qtwcolHitColor(&hit), colour);
    qobjLightSetColor(gLmMainLight, colour);
}

// The set number comes from a saved profile in loadLevel, so an unknown one falls back to set 0
// instead of reading past the table.
const uint8_t* lmappKeyMap(uint32_t set)
{
    if (set < kLmKeyMapSets)
        return kLmKeyMaps[set];
    gQdebugPrint("APP: key map set %u unknown, set 0 taken\n", set);
    return kLmKeyMaps[0];
}

void moviePlay(const void* entry)
{
    char path[128] = {};
    std::strncpy(path, static_cast<const char*>(entry), sizeof path - 1);
    // The last three characters are replaced whatever they are, so "CLIP.XYZ" plays "CLIP.AVI". A
    // path under three characters is used unchanged.
    const size_t n = std::strlen(path);
    if (n >= 3)
        std::memcpy(path + n - 3, "AVI", 3);
    // The interface layer and then the sound are closed around the movie, and come back in the
    // reverse order, sound first.
    lmifShutdown();
    waitUntil(vslTimeGetTime(), kLegalMs);
    vslSoundClose();
    qtwPlayMovie(path);
    waitUntil(vslTimeGetTime(), kLegalMs);
    vslSoundOpen();
    lmifInit();
    lmifBegin();
}

int lmappShutdown()
{
    lmifUnregisterFlush();
    if (gLmCamera)
        qobjFree(gLmCamera);
    gLmCamera = nullptr;
    // What has to be freed depends on the mode: a running level has its scene and rollers, the
    // menu has its screens and art, which loadLevel had already freed for a level.
    if (gQsystemMode == kQsystemAction) {
        if (gLmRollerNode)
            qtwUnregisterUpdateFunction(gLmRollerNode);
        gLmRollerNode = nullptr;
        actionShutdown();
        qsceneClose();
        lmifUnregisterFlush();
        qrollerFreeLists();
    }
    qrollerFreeModelTable();
    if (gQsystemMode == kQsystemMenu) {
        vslMenuShutdown();
        lmappFreeInterfaceArt();
    }
    if (gQrollerEdgesGroup)
        qlistDestroy(gQrollerEdgesGroup);
    gQrollerEdgesGroup = nullptr;
    qmotionCloseLibrary();
    lmifqresUnload();
    if (gQprimFontPageList)
        qmemFreeListDestroy(gQprimFontPageList);
    // Pointers are set to null once their object is gone, so a second shutdown skips them.
    gQprimFontPageList = nullptr;
    vslSoundClose();
    return 1;
}

void qsystemEndFrame() {}

// This and the next three calls only print a trace line, and the argument is ignored.
void qconsoleLog(const char*) { gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qconsoleLog"); }
void qglEnableHorizon() { gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "Enable Horizon"); }
void qglDisableHorizon() { gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qgl disable horizon"); }
void qfxDestroyAll() { gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qfxDestroyAll"); }

// Reports success without keeping the table, so nothing in it is called from here.
int32_t qfxRegisterFuncTable(const void*)
{
    gQdebugPrint("%s %d %s\n", kShimSource, __LINE__, "qfxRegisterFuncTable");
    return 1;
}

int32_t lmappReturnZeroA() { return 0; }
int32_t lmappReturnZeroB() { return 0; }
