/*
 * Answers a set of qbsp calls without doing any level work: a call prints one trace line through
 * say and returns. Functions with a result share one shape, two uintptr_t in and one out, and give
 * back 0, 1 or a value taken straight from an argument; the rest take nothing and return nothing.
 * No function here stores anything or calls another apart from say, so results don't depend on
 * call order or on earlier calls. When changing a function, the returned value is the part a
 * caller can act on.
 */
#include "com/qge/LmIF/lmifqbspstub.h"

#include "Qge/Com/QglTw/qtwdbg.h"

namespace {
// The caller passes its own __LINE__ because the macro expands where it is written; used in here
// it would give this line for every message. __FILE__ can stay here since the callers share the
// file. The text goes in as an argument and not as the format, so a percent sign in a message is
// not taken as a conversion.
void say(int line, const char* text) { gQdebugPrint("%s %d %s\n", __FILE__, line, text); }
}  // namespace

// The parameters are unnamed because nothing reads them; the result is 0 whatever is passed.
uintptr_t qbspInit(uintptr_t, uintptr_t) { say(__LINE__, "bsp init"); return 0; }
void qbspUpdate() { say(__LINE__, "bsp update"); }
uintptr_t qbspShutdown(uintptr_t, uintptr_t) { say(__LINE__, "shutdown"); return 0; }
uintptr_t qbspInitializeScene(uintptr_t, uintptr_t) { say(__LINE__, "initialize scene"); return 0; }
uintptr_t qbspLoadScene(uintptr_t, uintptr_t) { say(__LINE__, "load scene"); return 0; }
void qbspLoadAndProcessMap() { say(__LINE__, "load and process map"); }
// Nothing is allocated, so the result is 0 and qbspFreeMap has nothing to release; calling that
// one twice, or without this one, only prints.
uintptr_t qbspAllocAndLoadMap(uintptr_t, uintptr_t) { say(__LINE__, "alloc and load map"); return 0; }
void qbspFreeMap() { say(__LINE__, "free map"); }
uintptr_t qbspSetTreeVisible(uintptr_t, uintptr_t) { say(__LINE__, "set tree visible"); return 0; }
// Hands the first argument back unchanged, so a caller that goes on with the result keeps the
// value it passed in, zero included.
uintptr_t qbspConvertTreeFromLoad(uintptr_t arg, uintptr_t) { say(__LINE__, "convert tree from load"); return arg; }
void qbspRelativeLodZ() { say(__LINE__, "relative lod z"); }
void qbspPreProcessScene() { say(__LINE__, "preprocess scene"); }
void qbspPreProcessTerrainNode() { say(__LINE__, "preprocess terrain node"); }
void qbspPreProcessFaceList() { say(__LINE__, "preprocess face list"); }
// A constant 1, whichever viewer or plane is asked about, so a caller that branches on it takes
// the same side each time.
uintptr_t qbspViewerInPosSide(uintptr_t, uintptr_t) { say(__LINE__, "viewer in pos side"); return 1; }
void qbspSndRegister() { say(__LINE__, "snd register"); }
void qbspSndSetState() { say(__LINE__, "snd set state"); }
uintptr_t qbspSndGetHandle(uintptr_t, uintptr_t) { say(__LINE__, "snd get handle"); return 0; }
uintptr_t qbspDvliteHandle(uintptr_t, uintptr_t) { say(__LINE__, "dvlitehandle"); return 0; }
uintptr_t qbspDvliteGetColor(uintptr_t, uintptr_t) { say(__LINE__, "dvlitegetcolor"); return 1; }
void qbspDvliteLite() { say(__LINE__, "dvlitelite"); }
void qbspDvliteInitialize() { say(__LINE__, "dvliteinitialize"); }
void qbspDvliteAttachToProps() { say(__LINE__, "dvlite attach to props"); }
void qbspPropActivate() { say(__LINE__, "prop activate"); }
void qbspPropDeactivate() { say(__LINE__, "prop deactivate"); }
void qbspActivateTree() { say(__LINE__, "activate tree"); }
void qbspDeactivateTree() { say(__LINE__, "deactivate tree"); }
uintptr_t qbspInitializeTreeRef(uintptr_t, uintptr_t) { say(__LINE__, "initialize tree ref"); return 0; }
uintptr_t qbspCreateTreeRef(uintptr_t, uintptr_t) { say(__LINE__, "create tree ref"); return 0; }
void qbspDestroyTreeRef() { say(__LINE__, "destroy tree ref"); }
void qbspPropAddTreeRef() { say(__LINE__, "prop add tree ref"); }
void qbspRemoveTreeRef() { say(__LINE__, "remove tree ref"); }
void qbspUpdateTreeRef() { say(__LINE__, "update tree ref"); }
void qbspAddToTree() { say(__LINE__, "add to tree"); }
void qbspRemoveFromTree() { say(__LINE__, "remove from tree"); }
// Gives 1 while qbspOverlapsTree gives 0 for the same arguments. The two are separate constants,
// so one answer can't be worked out from the other.
uintptr_t qbspTotallyWithinTree(uintptr_t, uintptr_t) { say(__LINE__, "totally within tree"); return 1; }
uintptr_t qbspOverlapsTree(uintptr_t, uintptr_t) { say(__LINE__, "overlaps tree"); return 0; }
uintptr_t qbspFindTagged(uintptr_t, uintptr_t) { say(__LINE__, "find tagged"); return 0; }
void qbspPropMove() { say(__LINE__, "qbspPropMove"); }
// The count is 1, not 0, so a loop from 0 up to it runs its body once, with index 0.
uintptr_t qbspGetNumDefs(uintptr_t, uintptr_t) { say(__LINE__, "get num defs"); return 1; }
uintptr_t qbspGetTypeFromHash(uintptr_t, uintptr_t) { say(__LINE__, "get type from hash"); return 0; }
void qbspFxCreateTree() { say(__LINE__, "fx create tree"); }
void qbspDestroyTree() { say(__LINE__, "destroy tree"); }
void qbspDrawTerrain() { say(__LINE__, "draw terrain"); }
void qbspDrawTerrainNode() { say(__LINE__, "draw terrain node"); }
void qbspDrawFaceList() { say(__LINE__, "draw face list"); }
void qbspSetDebug() { say(__LINE__, "set debug"); }
void qbspDrawLineZ() { say(__LINE__, "draw line z"); }
void qbspDrawFaceNormal() { say(__LINE__, "draw face normal"); }
void qbspDrawFaceFlat() { say(__LINE__, "draw face flat"); }
void qbspShowBoundingBox() { say(__LINE__, "show bounding box"); }
void qbspShowEdges() { say(__LINE__, "show edges"); }
void qbspShowPropVolume() { say(__LINE__, "show prop volume"); }
uintptr_t qbspGetFaceNum(uintptr_t, uintptr_t) { say(__LINE__, "get face num"); return 1; }
void qbspTrnDumpTree() { say(__LINE__, "trn dump tree"); }
void qbspShowPartition() { say(__LINE__, "show partition"); }
// Prints the same text as qbspShowPartition; the line number in the trace tells the two apart.
void qbspShowPartition2() { say(__LINE__, "show partition"); }
void qbspDrawPartition() { say(__LINE__, "draw partition"); }
uintptr_t qbspGetTerrainFaces(uintptr_t, uintptr_t) { say(__LINE__, "get terrain faces"); return 0; }
uintptr_t qbspGetTreeObject(uintptr_t, uintptr_t) { say(__LINE__, "get tree object"); return 0; }
uintptr_t qbspPointWithinTreeObject(uintptr_t, uintptr_t) { say(__LINE__, "point within tree object"); return 0; }
uintptr_t qbspGetTreeObjects(uintptr_t, uintptr_t) { say(__LINE__, "get tree objects"); return 0; }
void qbspGetTerrainNode() { say(__LINE__, "get terrain node"); }
uintptr_t qbspGetMaterialInfo(uintptr_t, uintptr_t) { say(__LINE__, "get material info"); return 0; }
uintptr_t qbspGetMatRefData(uintptr_t, uintptr_t) { say(__LINE__, "get mat ref data"); return 0; }
// Returns 1 while qbspGetMaterialInfo and qbspGetMatRefData return 0, so a nonzero index here
// doesn't mean that those two have data for it.
uintptr_t qbspGetMatIdx(uintptr_t, uintptr_t) { say(__LINE__, "get mat idx"); return 1; }
uintptr_t qbspMatRefList(uintptr_t, uintptr_t) { say(__LINE__, "mat ref list"); return 0; }
// Shares its message with qbspFindTagged, so go by the line number when reading the trace.
uintptr_t qbspFindTagged2(uintptr_t, uintptr_t) { say(__LINE__, "find tagged"); return 0; }
uintptr_t qbspDoesVertExist(uintptr_t, uintptr_t) { say(__LINE__, "does vert exist"); return 0; }
// Gives 1 for any two arguments, equal or not, as neither is looked at.
uintptr_t qbspFacesAtSamePos(uintptr_t, uintptr_t) { say(__LINE__, "faces at same pos"); return 1; }
// Nothing is saved, and qbspSceneRestoreState puts nothing back, so scene state is the same before
// and after the pair.
uintptr_t qbspSceneSaveState(uintptr_t, uintptr_t) { say(__LINE__, "scene save state"); return 0; }
void qbspSceneRestoreState() { say(__LINE__, "scene restore state"); }
void qbspGetNormalVector() { say(__LINE__, "get normal vector"); }
// The 1 comes without a vector: neither argument is read or written through, so memory they may
// point to keeps its old contents.
uintptr_t qbspGetSideVector(uintptr_t, uintptr_t) { say(__LINE__, "get side vector"); return 1; }
uintptr_t qbspCollide(uintptr_t, uintptr_t) { say(__LINE__, "bspcollide"); return 0; }
void qbspCreateSpanPlanes() { say(__LINE__, "create span planes"); }
void qbspAddToFacelist() { say(__LINE__, "add to facelist"); }
void qbspGetTerrainHeightinf() { say(__LINE__, "get terrain heightinf"); }
void qbspTestRayCollision() { say(__LINE__, "test ray collision"); }
void qbspTest() { say(__LINE__, "bsptest"); }
void qbspTestResetFaceColors() { say(__LINE__, "testresetfacecolors"); }
void qbspHighlightNodeFaces() { say(__LINE__, "hilightnodefaces"); }
void qbspSetFaceRgb() { say(__LINE__, "set face rgb"); }
void qbspPrintFaceListInf() { say(__LINE__, "print face list inf"); }
uintptr_t qbspTrnTestRayCollision(uintptr_t, uintptr_t) { say(__LINE__, "trntestraycollision"); return 0; }
void qbspCreateNodesHit() { say(__LINE__, "createnodeshit"); }
void qbspAddToNodeslist() { say(__LINE__, "add to nodeslist"); }
void qbspAddToFacesList() { say(__LINE__, "add to faces list"); }
uintptr_t qbspLineToNodes(uintptr_t, uintptr_t) { say(__LINE__, "line to nodes"); return 1; }
uintptr_t qbspLineToFaces(uintptr_t, uintptr_t) { say(__LINE__, "line to faces"); return 1; }
// Reports 1 for any input and writes no intersection point, as both arguments are ignored.
uintptr_t qbspLinePlaneIntersection(uintptr_t, uintptr_t) { say(__LINE__, "lineplaneintersection"); return 1; }
uintptr_t qbspClipRayToObject(uintptr_t, uintptr_t) { say(__LINE__, "clip ray to object"); return 1; }
// Gives 1 where the single-prop qbspClipLineToProp gives 0; neither looks at a line or a prop.
uintptr_t qbspClipLineToProps(uintptr_t, uintptr_t) { say(__LINE__, "clip line to props"); return 1; }
uintptr_t qbspClipLineToProp(uintptr_t, uintptr_t) { say(__LINE__, "Cliplinetoprop"); return 0; }
void qbspBuildRayBoundingBox() { say(__LINE__, "buildrayboundingbox"); }
// Returns the first argument moved on by 272. The sum is on plain integers, so it counts bytes if
// the argument is an address: 0x1000 gives 0x1110. Zero in gives 272 out, so a zero test on the
// result doesn't detect a zero argument.
uintptr_t qbspAddPropFaces(uintptr_t arg, uintptr_t) { say(__LINE__, "addpropfaces"); return arg + 272; }
void qbspComputeFacePlaneEq() { say(__LINE__, "qbspComputeFacePlaneEq"); }
void qbspTagInitialize() { say(__LINE__, "taginitialize"); }
void qbspTagRegisterProFunc() { say(__LINE__, "tagregisterprofunc"); }
uintptr_t qbspFaceTagRegister(uintptr_t, uintptr_t) { say(__LINE__, "facetagregister"); return 0; }
uintptr_t qbspFaceTagPreProcess(uintptr_t, uintptr_t) { say(__LINE__, "facetagpreprocess"); return 0; }
uintptr_t qbspFaceTagProcess(uintptr_t, uintptr_t) { say(__LINE__, "facetagprocess"); return 0; }
uintptr_t qbspFaceTagFindDef(uintptr_t, uintptr_t) { say(__LINE__, "facetagfinddef"); return 0; }
uintptr_t qbspFaceTagRegRegister(uintptr_t, uintptr_t) { say(__LINE__, "facetagregregister"); return 0; }
uintptr_t qbspFaceTagPreAttachAsRef(uintptr_t, uintptr_t) { say(__LINE__, "facetagpreattachasref"); return 0; }
uintptr_t qbspFaceTagPreAttachSmPosAsRef(uintptr_t, uintptr_t) { say(__LINE__, "facetagpreattachsmposasref"); return 0; }
uintptr_t qbspFaceTagProSwapWindow(uintptr_t, uintptr_t) { say(__LINE__, "facetagproswapwindow"); return 1; }
void qbspColSphereCreateNodesHit() { say(__LINE__, "colspherecreatenodeshit"); }
uintptr_t qbspHitNodeslist(uintptr_t, uintptr_t) { say(__LINE__, "hitnodeslist"); return 1; }
uintptr_t qbspTestWithFacelist(uintptr_t, uintptr_t) { say(__LINE__, "testwithfacelist"); return 1; }
// Passes back the second argument, unlike qbspConvertTreeFromLoad and qbspAddPropFaces, which work
// from the first. Swapping the arguments at a call therefore changes the result.
uintptr_t qbspFaceBoundingBox(uintptr_t, uintptr_t second) { say(__LINE__, "faceboundingbox"); return second; }
void qbspColSphereDraw() { say(__LINE__, "qbspColSphereDraw"); }
// Returns 0 for any type asked for, which a caller that treats the result as a pointer reads as
// null.
uintptr_t qbspFindFaceByType(uintptr_t, uintptr_t) { say(__LINE__, "qbspFindFaceByType()"); return 0; }
