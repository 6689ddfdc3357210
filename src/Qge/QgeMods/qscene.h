#pragma once
#include <cstdint>

// The scene database ("Scene.Txt"): a tree of scenes, models and animation
// sets, parsed once at start-up; one scene open at a time, with a registry
// of everything made for it, freed newest first when it closes.
struct QObj;
struct QanimRecord;

struct QSceneNode {
    char        name[32];
    char        file[64];
    int32_t     kind;  // 0 scene, 1 model, 2 animation set
    uint32_t    hash;  // qstrHash of name
    int32_t     type;
    int32_t     subtype;
    QSceneNode* firstChild;  // newest first
    QSceneNode* next;
};

// Registry word: bits 0-7 the type, 8-15 (models) 1 for a model record rather
// than an object, (animation sets) 2; bit 16 owned by the open scene.
constexpr uint32_t kQsceneModel    = 1;
constexpr uint32_t kQsceneAnimSet  = 2;
constexpr uint32_t kQsceneLight    = 3;
constexpr uint32_t kQsceneWorldObj = 5;
constexpr uint32_t kQsceneOwned    = 1u << 16;

struct QSceneEntry {
    QSceneNode* node;  // or null
    uint32_t    hash;
    uint32_t    word;
    void*       pointer;
};

struct QSceneAnimSet {
    uint32_t       name;  // the animation word
    QanimRecord*   anim;
    QSceneAnimSet* next;  // newest first
};

int qsceneInitialize(const char* name);  // null: "Scene.Txt"
int qsceneShutdown();
int qsceneLoadDatabase(const char* name);
int qsceneOpen(const char* name);
int qsceneClose();

QSceneNode*  qsceneFindNode(QSceneNode* start, int32_t kind, uint32_t hash);  // hash 0: the first of its kind
QSceneNode*  qsceneFirstScene();
QSceneNode*  qsceneCommon();
QSceneNode*  qsceneOpenScene();  // null when none is open
// The open scene's component file of a type (2 prop definitions, 5 placed
// props ...) as read; "" when none was.
const char*  qsceneComponentFile(int32_t type);

QObj*        qsceneFindModel(uint32_t flags, const char* name);  // bit 0: not registered
QSceneEntry* qsceneFindAnim(uint32_t flags, const char* name);   // bit 0: outlives the scene
int32_t      qsceneAnimTable(const QSceneEntry* entry, QanimRecord** table, int32_t size);
QObj*        qsceneAddLight(uint32_t flags, int32_t type, const void* parameters);
QObj*        qsceneAddWorldObject(uint32_t flags);
QSceneEntry* qsceneAddEntry(QSceneNode* node, uint32_t hash, uint32_t type, uint32_t byte1, void* pointer);
int          qsceneForgetEntry(uint32_t type, uint32_t byte1, void* pointer, QSceneEntry* entry);
void         qsceneReleaseEntries(uint32_t all);
uint32_t     qsceneEntryCount();
