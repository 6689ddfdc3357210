/*
 * Answers calls to loader functions that have no work left to do: each one prints its file, line
 * and a text through gQdebugPrint, then returns. Those with a result return a constant 0. No state
 * is read or changed here, so the calls can come in any order and at any time, and none depends on
 * qrollerInit or qrollerStartup.
 */
#include "com/qge/LmIF/lmifqroller.h"

#include "Qge/Com/QglTw/qtwdbg.h"

// What the game still calls of the old level loader: each entry says it was
// reached and does nothing else.
#define QROLLER_STUB(text) gQdebugPrint("%s %d %s\n", __FILE__, __LINE__, text)

int32_t qrollerUpdateQGL()
{
    // The macro expands at the point of use, so __LINE__ gives this line and the log tells which
    // entry was reached. The text is passed as an argument to %s, so a percent sign in it would
    // print as it stands.
    QROLLER_STUB("qrollerUpdateQGL");
    return 0;
}

int32_t qrollerCreateChaser()
{
    // No actor is made; the working creators are qrollerCreatePlayerActor and
    // qrollerCreateBikeActor.
    QROLLER_STUB("qrollerCreateChaser");
    return 0;
}

int32_t qrollerCreateProp()
{
    QROLLER_STUB("qrollerCreateProp");
    return 0;
}

int32_t qrollerSetEngineState()
{
    QROLLER_STUB("qrollerSetEngineState");
    return 0;
}

int32_t qrollerGetNumPlayerDefs()
{
    // The result stays 0 even after players were created; the running count is gQrollerSlotCount.
    QROLLER_STUB("qrollerGetNumPlayerDefs");
    return 0;
}

int32_t qrollerLoadMdlPlayerCB()
{
    QROLLER_STUB("qrollerLoadMdlPlayerCB");
    return 0;
}

int32_t qrollerIsPlayerClose()
{
    // Constant 0, whatever the positions of the players.
    QROLLER_STUB("qrollerIsPlayerClose");
    return 0;
}

int32_t qrollerLoadMdlGenericCB()
{
    QROLLER_STUB("qrollerLoadMdlGenericCB");
    return 0;
}

int32_t qrollerLoadMdlCommon()
{
    QROLLER_STUB("qrollerLoadMdlCommon");
    return 0;
}

int32_t qrollerLoadModule()
{
    QROLLER_STUB("qrollerLoadModule");
    return 0;
}

int32_t qrollerAddGenericMaterialsToLoad()
{
    QROLLER_STUB("qrollerAddGenericMaterialsToLoad");
    return 0;
}

int32_t qrollerLoadMaps()
{
    QROLLER_STUB("qrollerLoadMaps");
    return 0;
}

int32_t qrollerLoadMatTerrainFirstCB()
{
    QROLLER_STUB("qrollerLoadMatTerrainFirstCB");
    return 0;
}

int32_t qrollerLoadMatTerrainLastCB()
{
    QROLLER_STUB("qrollerLoadMatTerrainLastCB");
    return 0;
}

int32_t qrollerGetPlayerRestartPos()
{
    // Delivers no position, since there is no parameter to write one to; qrollerGetPlayerStartPos
    // is the function that computes one.
    QROLLER_STUB("qrollerGetPlayerRestartPos");
    return 0;
}

int32_t qrollerCreatePropActor()
{
    QROLLER_STUB("qrollerCreatePropActor");
    return 0;
}

int32_t qrollerDestroyActor()
{
    // Takes no actor and frees nothing; the caller still owns whatever it meant to destroy.
    QROLLER_STUB("qrollerDestroyActor");
    return 0;
}

int32_t qrollerGetAsyncKeyState()
{
    QROLLER_STUB("qrollerGetAsyncKeyState");
    return 0;
}

int32_t qrollerSelectMap()
{
    QROLLER_STUB("qrollerSelectMap");
    return 0;
}

int32_t qrollerSelectPlayer()
{
    QROLLER_STUB("qrollerSelectPlayer");
    return 0;
}

int32_t qrollerSelectBikeNum()
{
    QROLLER_STUB("qrollerSelectBikeNum");
    return 0;
}

// The module number is left unnamed because it is ignored; it does not appear in the log either.
int32_t qrollerLoadCodeModule(int32_t)
{
    // Logged without the qroller prefix, so a search of the log for the full function name misses
    // this entry.
    QROLLER_STUB("LoadCodeModule");
    return 0;
}

int32_t qrollerGetSceneState()
{
    // The extra words are part of the logged text; the returned 0 carries no scene state.
    QROLLER_STUB("qrollerGetSceneState: NO DATA");
    return 0;
}

int32_t qrollerSelectLook()
{
    QROLLER_STUB("qrollerSelectLook()");
    return 0;
}

// From here on the entries return nothing, so the log line is their only effect.
void qrollerChangePlayerModeLook() { QROLLER_STUB("qrollerChangePlayerModeLook"); }
void qrollerAddPlayerMatsToLoadList() { QROLLER_STUB("qrollerAddPlayerMatsToLoadList"); }
void qrollerChangePlayerSponsor() { QROLLER_STUB("qrollerChangePlayerSponsor"); }
void qrollerChangeBoardSponsor() { QROLLER_STUB("qrollerChangeBoardSponsor"); }
void qrollerLoadMdlCommonMat() { QROLLER_STUB("qrollerLoadMdlCommonMat"); }
void qrollerProcessModelFlags() { QROLLER_STUB("qrollerProcessModelFlags"); }
void qrollerProcessActorDrawFlags() { QROLLER_STUB("qrollerProcessActorDrawFlags"); }
void qrollerSetAnimMaterialPalette() { QROLLER_STUB("qrollerSetAnimMaterialPalette"); }
void qrollerInitializeLoadingScreen() { QROLLER_STUB("qrollerInitializeLoadingScreen"); }
void qrollerShutdownLoadingScreen() { QROLLER_STUB("qrollerShutdownLoadingScreen"); }
void qrollerDisplayLoadingScreen() { QROLLER_STUB("qrollerDisplayLoadingScreen"); }
void qrollerSetLocal() { QROLLER_STUB("qrollerSetLocal"); }
void qrollerAllocMaterials() { QROLLER_STUB("qrollerAllocMaterials"); }
void qrollerInitializeMaps() { QROLLER_STUB("qrollerInitializeMaps"); }
void qrollerSetMap() { QROLLER_STUB("qrollerSetMap"); }
void qrollerAssociateMapMaterials() { QROLLER_STUB("qrollerAssociateMapMaterials"); }
void qrollerAssociateMaterial() { QROLLER_STUB("qrollerAssociateMaterial"); }
void qrollerAssociateMaterialPalAnimation() { QROLLER_STUB("qrollerAssociateMaterialPalAnimation"); }
void qrollerInitPropLoadList() { QROLLER_STUB("qrollerInitPropLoadList"); }
void qrollerAddPropToLoadList() { QROLLER_STUB("qrollerAddPropToLoadList"); }
void qrollerCreateProps() { QROLLER_STUB("qrollerCreateProps"); }
void qrollerLoadPropMaterials() { QROLLER_STUB("qrollerLoadPropMaterials"); }
void qrollerSetFogDistance() { QROLLER_STUB("qrollerSetFogDistance"); }
// With neither a parameter nor a result, a caller gets no distance from this.
void qrollerGetFogDistance() { QROLLER_STUB("qrollerGetFogDistance"); }
void qrollerDisableFog() { QROLLER_STUB("qrollerDisableFog"); }
void qrollerSetFogColor() { QROLLER_STUB("qrollerSetFogColor"); }
void qrollerReplaceMaterial() { QROLLER_STUB("qrollerReplaceMaterial"); }
void qrollerSetShadeMode() { QROLLER_STUB("qrollerSetShadeMode"); }
void qrollerStartCrossFade() { QROLLER_STUB("qrollerStartCrossFade"); }
void qrollerFreeSceneState() { QROLLER_STUB("qrollerFreeSceneState"); }
void qrollerSetSceneState() { QROLLER_STUB("qrollerSetSceneState"); }
