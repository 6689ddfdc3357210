/*
 * Parses the scene database into a tree of nodes, opens one scene at a time and keeps a registry
 * of the objects and animation sets made for it. qsceneInitialize creates the pools and reads the
 * database; qsceneOpen then loads the world and hands the chunks of its component files to the
 * tag, point, panorama and prop modules. Model and animation requests try the registry first and
 * turn to the node tree, and to a loader picked by file extension, on a miss. qsceneClose frees
 * what the scene owns; qsceneShutdown also frees the entries that outlive it. The shared state
 * sits in gScene.
 */
#include "Qge/QgeMods/qscene.h"

#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/Com/QglTw/qtwworldfx.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qfont.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjlight.h"
#include "Qge/QgeMods/qpanorama.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/QgeMods/qtoken.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"
#include "platform/vsltrap.h"

namespace {
// MODEL and ANIM blocks inside one another; deeper is a syntax error, so
// that a hostile database cannot run the parser's stack out.
constexpr int kMaxBlockDepth = 8;
constexpr int32_t kComponentTypes = 7;  // a scene file's component types are 1 to 6

// entries and nodes are pools. Entries come and go with the scenes, while nodes last until
// shutdown, so the node pointer kept in an entry stays good. common is held by value and is not
// linked into the firstScene list.
struct SceneState {
    uint32_t      initialized;
    QmemFreeList* entries;
    QmemFreeList* nodes;
    QSceneNode*   firstScene;
    QSceneNode*   openScene;
    QSceneNode    common;
};
SceneState gScene;
char       gDatabaseName[kQfilePathMax];  // named by a fatal error on a scene it lacks
char       gEmptyInclude[kQtokenLine];     // the first include that held nothing
char       gSplitBlock[kQtokenLine];       // the first file a block began in and did not end in
// Indexed by the component type itself. qsceneOpen loads types 2, 3, 5 and 6, so the other rows
// stay empty.
char       gComponentFile[kComponentTypes][kQfilePathMax];  // the open scene's, by type; "" when none was read

// The assignment clears whatever the pool slot held before. A node whose block gives no NAME
// therefore keeps hash 0 and null links.
QSceneNode* newNode(int32_t kind)
{
    QSceneNode* n = static_cast<QSceneNode*>(qmemFreeListAlloc(gScene.nodes));
    *n            = QSceneNode{};
    n->kind       = kind;
    return n;
}

int parseBlock(QSceneNode* node, int depth);

// Reads keys up to the closing brace of this block and returns 1 there; the end of the input, an
// unknown word or one level too many returns 0. parseBlock has already taken the opening brace,
// and is called again from here for a nested block.
int parseKeys(QSceneNode* node, int depth)
{
    char t[kQtokenLine];
    for (;;) {
        if (!qtokenNext(t, sizeof t))
            return 0;
        if (!std::strcmp(t, "}"))
            return 1;
        if (!std::strcmp(t, "NAME") || !std::strcmp(t, "FILE")) {
            char v[kQtokenLine];
            if (!qtokenReadString(v, sizeof v))
                return 0;
            if (t[0] == 'N') {
                // Strictly less, to leave room for the terminator: name has 32 bytes, so 31
                // characters are the most that pass.
                QGE_ASSERT(std::strlen(v) < sizeof node->name, "Object name is too long.");
                std::strcpy(node->name, v);
                node->hash = qstrHash(v);
            } else {
                QGE_ASSERT(std::strlen(v) < sizeof node->file, "File name is too long.");
                std::strcpy(node->file, v);
            }
        } else if (!std::strcmp(t, "TYPE")) {
            qtokenReadInt(&node->type);
        } else if (!std::strcmp(t, "SUBTYPE")) {
            qtokenReadInt(&node->subtype);
        } else if (!std::strcmp(t, "MODEL") || !std::strcmp(t, "ANIM")) {
            // The outermost block is parsed at depth 0. One at depth 7 may still hold a child,
            // which runs at depth 8 and may hold none itself.
            if (depth >= kMaxBlockDepth) {
                gQdebugPrint("**ERROR** Blocks nested too deep:'%s'\n", t);
                qtokenPrintTrace();
                return 0;
            }
            QSceneNode* child = newNode(t[0] == 'M' ? 1 : 2);
            // Linking at the head means the last block in the file is the first that
            // qsceneFindNode meets, so of two siblings with the same kind and name the later one
            // wins.
            child->next       = node->firstChild;
            node->firstChild  = child;
            parseBlock(child, depth + 1);  // an error inside goes on out here
        } else {
            gQdebugPrint("**ERROR** Unknown token:'%s'\n", t);
            qtokenPrintTrace();
            return 0;
        }
    }
}

int parseBlock(QSceneNode* node, int depth)
{
    if (!qtokenExpect("{"))
        return 0;
    char began[kQtokenLine];
    // Copied, because reading the block can take the tokenizer into another file and the name is
    // compared afterwards. A nested block returns before the one around it, so gSplitBlock gets
    // the first split block to end.
    std::snprintf(began, sizeof began, "%s", qtokenFileName());
    const int result = parseKeys(node, depth);
    // a block that ends, closed or not, in another file than it began in: an
    // include cut short or that lost its brace, though the error comes later
    if (!gSplitBlock[0] && std::strcmp(began, qtokenFileName()) != 0)
        std::snprintf(gSplitBlock, sizeof gSplitBlock, "%s", began);
    return result;
}

void dropEntry(QSceneEntry* e) { qmemFreeListFree(gScene.entries, e); }

void freeAnimSet(QSceneAnimSet* set)
{
    while (set) {
        QSceneAnimSet* next = set->next;
        qiffFreeAnim(set->anim);
        qmemFree(set);
        set = next;
    }
}

// Frees an entry together with what it points to. The type and pointer are copied out first,
// because some branches drop the entry before they free the object. For type 1 the second byte of
// word decides: nonzero means pointer is a model record, zero means it is an object that owns its
// free path through qobjFree.
void releaseEntry(QSceneEntry* e)
{
    const uint32_t type = e->word & 0xFF;
    void*          p    = e->pointer;
    switch (type) {
    case 3:
    case 4:
    case 5:
        dropEntry(e);
        qobjFree(static_cast<QObj*>(p));
        break;
    case 2:
        freeAnimSet(static_cast<QSceneAnimSet*>(p));
        dropEntry(e);
        break;
    case 1:
        if ((e->word >> 8) & 0xFF) {
            qtwmatReleaseModel(static_cast<QtwModel*>(p));
            dropEntry(e);
        } else {
            dropEntry(e);
            qobjFree(static_cast<QObj*>(p));
        }
        break;
    default:
        QGE_FAIL(qstrFormatTemp("Unknown scene EqsceneObjType:%d", int(type)));
    }
}

// The oldest registered entry of a type with the hash.
QSceneEntry* findEntry(uint32_t type, uint32_t hash)
{
    // There is no early exit: a later match replaces an earlier one, so the last in walk order is
    // returned, or null when nothing matches.
    QSceneEntry* match = nullptr;
    for (QmemFreeNode* n = qmemFreeListFirst(gScene.entries); n; n = qmemFreeNodeNext(n)) {
        QSceneEntry* e = static_cast<QSceneEntry*>(qmemFreeNodePayload(n));
        if ((e->word & 0xFF) == type && e->hash == hash)
            match = e;
    }
    return match;
}

// The node of a kind from the open scene (or the first scene), then the common block.
QSceneNode* findInScenes(int32_t kind, uint32_t hash)
{
    // qsceneFindNode follows next from its start node, so scenes linked behind the open one are
    // searched as well before the common block is tried.
    QSceneNode* start = gScene.openScene ? gScene.openScene : gScene.firstScene;
    QSceneNode* node  = qsceneFindNode(start, kind, hash);
    return node ? node : qsceneFindNode(&gScene.common, kind, hash);
}

// The upper-cased extension of a node's file, empty when it has none that fits.
void extensionOf(const QSceneNode* node, char* ext)
{
    if (!qfileGetExtension(node->file, ext))
        ext[0] = 0;
    qstrupr(ext);
}

int qsceneLoadModelFile(const QSceneNode* node, QtwModel** model)
{
    *model = qtwmatLoadModel(node->file);
    return *model != nullptr;
}

struct ModelLoader {
    const char* ext;
    int (*load)(const QSceneNode* node, QtwModel** model);
};
// An ext must be written in capitals here and in kAnimLoaders: extensionOf upper-cases the file's
// own and the compare is exact, so a lower-case entry would never match.
const ModelLoader kModelLoaders[] = {{"QMD", qsceneLoadModelFile}};

// Every ANIM of a FORM file, pushed at the head of the set.
void readAnims(QfileHandle* file, uint32_t size, QSceneAnimSet** set)
{
    QiffReader* r = qiffOpen(file, qiffId("FORM"), size);
    for (int more = qiffFindChunk(r, qiffId("ANIM")); more; more = qiffNextChunk(r, qiffId("ANIM"))) {
        // A chunk that yields no record is passed over and the walk goes on to the next one, so it
        // does not cost the rest of the file.
        QanimRecord* anim = qiffReadAnim(r);
        if (!anim)
            continue;
        QSceneAnimSet* e = static_cast<QSceneAnimSet*>(qmemAlloc(sizeof(QSceneAnimSet)));
        *e               = QSceneAnimSet{qiffAnimName(anim), anim, *set};
        *set             = e;
    }
    qiffClose(r);
}

// 1 loaded, 0 nothing in it or a read failed, -1 the file does not open.
int qsceneLoadAnimFile(const QSceneNode* node, QSceneAnimSet** set)
{
    QfileHandle* f = qfileOpen(node->file, 1, nullptr);
    if (!f)
        return -1;
    readAnims(f, 0, set);
    qfileClose(f, nullptr);
    return *set ? 1 : 0;
}

// Walks the library group by group, reads an asset into memory and serves that memory as a RAM
// disk file, so that readAnims can parse it like a file on disk. Returns -1 when the library does
// not open, 1 when the reads worked and gave at least one animation, otherwise 0. A failed read
// ends both loops.
int qsceneLoadAnimLibrary(const QSceneNode* node, QSceneAnimSet** set)
{
    QfileLibraryHandle* lib = qassetOpenLibrary(node->file);
    if (!lib)
        return -1;
    int ok = lib->groupCount > 0;
    for (int group = ok; group && ok; group = qassetNext(lib)) {
        for (uint32_t a = 0; a < lib->assetsPerGroup && ok; a++) {
            const uint32_t size = qassetSize(lib);
            // An asset of size zero still gets a block of 4 bytes.
            void*          data = qmemAlloc(size ? size : 4);
            ok                  = qassetRead(lib, data);
            if (ok) {
                QfileHandle* f = qfileOpenRamDisk(data, size);
                QGE_ASSERT(f, "Couldn't open ramdisk file");
                readAnims(f, 0, set);
                // The handle is served from data, so it has to be closed before data is freed.
                qfileClose(f, nullptr);
            }
            qmemFree(data);
        }
    }
    qassetCloseLibrary(lib);
    return ok && *set ? 1 : 0;
}

struct AnimLoader {
    const char* ext;
    int (*load)(const QSceneNode* node, QSceneAnimSet** set);
};
const AnimLoader kAnimLoaders[] = {
    {"NAD", qsceneLoadAnimFile}, {"IFF", qsceneLoadAnimFile}, {"QAL", qsceneLoadAnimLibrary}};

struct ComponentChunk {
    const char*     id;
    QiffHandlerFunc handler;
};
const ComponentChunk kTagInfo[]  = {{"TAGB", qtaginfLoad}};
const ComponentChunk kPoints[]   = {{"SCPT", qscnptsReadChunk}, {"SDPA", qpanoramaLoadChunk}};
const ComponentChunk kPropDefs[] = {{"PDBL", qpropLoadDef}};
const ComponentChunk kProps[]    = {{"PRBL", qpropLoad}};

// Loads one component: finds the record of the type in the scene block, reads the file it names
// and passes the chunks listed in table to their handlers. Returns 0 when the record is absent or
// a handler fails, and 1 when the record's size is zero, as there is nothing to read. Chunk kinds
// go in table order, so the SCPT chunks are handled before the search for SDPA starts.
template <size_t N>
int qsceneLoadChunks(const void* scene, const char* folder, int32_t type, const ComponentChunk (&table)[N])
{
    uint32_t       size   = 0;
    const uint8_t* record = qtwworldFindRecord(scene, type, &size);
    if (!record)
        return 0;
    if (!size)
        return 1;
    char path[kQfilePathMax];
    // The file's name is the text 8 bytes into the record, taken relative to the folder of the
    // scene file.
    std::strcpy(path, qfileBuildFileName(folder, reinterpret_cast<const char*>(record + 8)));
    std::strcpy(gComponentFile[type], path);
    // a record that claims more than its file holds is a missing file, not a huge allocation
    uint32_t     held = 0;
    QfileHandle* probe = qfileOpen(path, 1, nullptr);
    if (probe) {
        if (!qfileGetSize(probe, &held, nullptr))
            held = 0;
        qfileClose(probe, nullptr);
    }
    // With a record size of 5000 and a file of 4096 bytes, data stays null and the assert names
    // the path.
    void* data = held >= size ? qfileLoadBytes(path, size) : nullptr;
    QGE_ASSERT(data, qstrFormatTemp("Scene component file not found:%s", path));
    QfileHandle* f = qfileOpenRamDisk(data, size);
    QGE_ASSERT(f, "Couldn't open ramdisk file");
    QiffReader* r  = qiffOpen(f, kQiffAnyId, size);
    int         ok = 1;
    for (size_t i = 0; i < N && ok; i++) {
        const uint32_t id = qiffId(table[i].id);
        for (int more = qiffFindChunk(r, id); more && ok; more = qiffNextChunk(r, id))
            ok = table[i].handler(r, nullptr, nullptr) != 0;
    }
    qiffClose(r);
    qfileClose(f, nullptr);
    qmemFree(data);
    return ok;
}

void initialized() { QGE_ASSERT(gScene.initialized, "Not initialized"); }
}  // namespace

// The pools are made before the database is read, because newNode takes its nodes from one of
// them. A failure from there on returns 0 with initialized still set, so that qsceneShutdown can
// still destroy the pools.
int qsceneInitialize(const char* name)
{
    QGE_ASSERT(!gScene.initialized, "Already initialized");
    gScene             = SceneState{};
    gScene.initialized = 1;
    gScene.entries     = qmemFreeListCreate(sizeof(QSceneEntry), 256, nullptr);
    gScene.nodes       = qmemFreeListCreate(sizeof(QSceneNode), 256, nullptr);
    if (!qsceneLoadDatabase(name ? name : "Scene.Txt")) {
        gQdebugPrint("**ERROR** QSCENE: Loading database\n");
        return 0;
    }
    if (!qscnptsInitialize() || !qpanoramaInitialize())
        return 0;
    qmemDeferredInit();
    return qfontInitialize();
}

// Closing the scene releases the entries it owns; the second pass, with all set, takes those kept
// beyond it. Both need the entry pool, so it is destroyed after them. Without a prior initialize
// this does nothing and returns 1.
int qsceneShutdown()
{
    if (!gScene.initialized)
        return 1;
    qsceneClose();
    qsceneReleaseEntries(1);
    qfontShutdown();
    qmemFreeListDestroy(gScene.entries);
    qmemFreeListDestroy(gScene.nodes);
    gScene = SceneState{};
    return 1;
}

// Expects SCENE_COMMON with its block, then SCENE blocks, then END. The result is 1 only if END is
// reached: input that stops early, or another word in its place, gives 0.
int qsceneLoadDatabase(const char* name)
{
    std::snprintf(gDatabaseName, sizeof gDatabaseName, "%s", name ? name : "");
    // parseBlock fills this just once, while it is empty, so a name left from an earlier load
    // would hide the new one.
    gSplitBlock[0] = 0;
    QGE_ASSERT(qtokenOpen(name), qstrFormatTemp("Database not found:%s", name));
    int result = 0;
    if (qtokenExpect("SCENE_COMMON") && parseBlock(&gScene.common, 0)) {
        char t[kQtokenLine];
        while (qtokenNext(t, sizeof t)) {
            if (!std::strcmp(t, "END")) {
                result = 1;
                break;
            }
            if (std::strcmp(t, "SCENE"))
                break;
            QSceneNode* node = newNode(0);
            if (!gScene.firstScene) {
                gScene.firstScene = node;
            } else {
                // The first scene read keeps the head, since that is the one qsceneOpen takes for
                // an empty name; later ones go in right behind it. Scenes A, B, C and D in the
                // file end up linked as A, D, C, B.
                node->next              = gScene.firstScene->next;
                gScene.firstScene->next = node;
            }
            if (!parseBlock(node, 0))
                break;
        }
    }
    const char* empty = qtokenEmptyInclude();
    std::snprintf(gEmptyInclude, sizeof gEmptyInclude, "%s", empty ? empty : "");
    qtokenClose();
    if (!result && gSplitBlock[0])
        vslTrapDataFile(gSplitBlock);
    return result;
}

// Searches depth first: a node, then its children, then its next sibling. The loop walks the
// siblings and only children recurse, which ties the depth of the recursion to the nesting that
// parseKeys limits. A null start gives null.
QSceneNode* qsceneFindNode(QSceneNode* start, int32_t kind, uint32_t hash)
{
    for (QSceneNode* n = start; n; n = n->next) {
        if (n->kind == kind && (hash == 0 || n->hash == hash))
            return n;
        if (QSceneNode* c = qsceneFindNode(n->firstChild, kind, hash))
            return c;
    }
    return nullptr;
}

QSceneNode* qsceneFirstScene() { return gScene.firstScene; }
// The names stay in the table after a close; the test for an open scene is what turns them into
// "". The pointer returned leads into the table, which the next qsceneOpen clears.
const char* qsceneComponentFile(int32_t type)
{
    return type >= 0 && type < kComponentTypes && gScene.openScene ? gComponentFile[type] : "";
}
QSceneNode* qsceneCommon() { return &gScene.common; }
QSceneNode* qsceneOpenScene() { return gScene.openScene; }

// An empty or null name hashes to 0 and opens the first scene of the database.
int qsceneOpen(const char* name)
{
    initialized();
    QGE_ASSERT(!gScene.openScene, "There is already a scene open");
    const uint32_t hash  = qstrHash(name);
    QSceneNode*    scene = gScene.firstScene;
    if (scene && hash && scene->hash != hash)
        scene = qsceneFindNode(scene, 0, hash);
    if (!scene) {
        // the database that lacks it, not the file read last; an include that
        // held nothing is the likelier fault
        vslTrapDataFile(gEmptyInclude[0] ? gEmptyInclude : gDatabaseName);
        QGE_FAIL(qstrFormatTemp("Scene not found:%s\n", name ? name : ""));
    }
    // Set before the load, since qsceneAddEntry asserts that a scene is open. A failed world load
    // sets it back to null.
    gScene.openScene = scene;
    std::memset(gComponentFile, 0, sizeof gComponentFile);

    uint32_t size  = 0;
    uint8_t* block = static_cast<uint8_t*>(qfileLoad(scene->file, &size));
    QGE_ASSERT(block, qstrFormatTemp("QSCENE: Could not load %s", scene->file));
    // the records are read in place: the outer chunk must lie inside what was loaded
    QGE_ASSERT(size >= 8 && qLe32(block + 4) <= size - 8, qstrFormatTemp("QSCENE: Could not load %s", scene->file));
    char folder[kQfilePathMax];
    qfileGetDirectory(scene->file, folder);
    if (!qtwworldLoad(block, folder)) {
        qmemFree(block);
        gScene.openScene = nullptr;
        QGE_FAIL(qstrFormatTemp("Error loading:%s", scene->file));
    }

    // A zero ends the chain: a scene without a type 3 record loads none of the other three
    // components, and a failure at type 6 skips 2 and 5. It is merely printed; the scene stays
    // open and the result is still 1.
    if (!qsceneLoadChunks(block, folder, 3, kTagInfo))
        gQdebugPrint("qtwWorld: Failed to load scene tagging info\n");
    else if (!qsceneLoadChunks(block, folder, 6, kPoints) || !qsceneLoadChunks(block, folder, 2, kPropDefs) ||
             !qsceneLoadChunks(block, folder, 5, kProps))
        gQdebugPrint("qtwWorld: Failed to load scene point\n");
    // qsceneLoadChunks looks its records up in this block, so it is freed after the last
    // component.
    qmemFree(block);
    return 1;
}

// Entries without kQsceneOwned stay registered and can serve the next scene. With no scene open
// this returns 1 and touches nothing.
int qsceneClose()
{
    if (!gScene.openScene)
        return 1;
    qtaginfRelease();
    qscnptsShutdown();
    qpanoramaShutdown();
    qmemDeferredFlush();
    qsceneReleaseEntries(0);
    qtwWorldReset();
    gScene.openScene = nullptr;
    return 1;
}

// Creates a new object on each successful call. The first request for a name loads the node's
// file; a later one takes the model from the oldest registered entry, through its object unless
// the entry holds a model record, and so avoids another load. With bit 0 of flags set the object
// is not registered, so closing the scene does not free it and later requests cannot find it.
QObj* qsceneFindModel(uint32_t flags, const char* name)
{
    initialized();
    const uint32_t hash  = qstrHash(name);
    QtwModel*      model = nullptr;
    QSceneNode*    node  = nullptr;
    if (QSceneEntry* match = findEntry(kQsceneModel, hash)) {
        QtwModel* source = ((match->word >> 8) & 0xFF) ? static_cast<QtwModel*>(match->pointer)
                                                        : static_cast<QtwModel*>(qobjGetModel(static_cast<QObj*>(match->pointer)));
        model = qtwmatModelFromObject(source);
        node  = match->node;
        if (!model)
            return nullptr;
    } else {
        node = findInScenes(1, hash);
        QGE_ASSERT(node, qstrFormatTemp("Model not in scene:%s", name ? name : ""));
        char ext[kQfilePathMax];
        extensionOf(node, ext);
        const ModelLoader* loader = nullptr;
        for (const ModelLoader& l : kModelLoaders)
            if (!std::strcmp(l.ext, ext))
                loader = &l;
        QGE_ASSERT(loader, qstrFormatTemp("Unknown model extension:%s", ext));
        QGE_ASSERT(loader->load(node, &model), qstrFormatTemp("Model not found:%s", node->file));
    }
    QObj* object = qtwmatCreateObject(model);
    QGE_ASSERT(object, qstrFormatTemp("Failed to create object for:%s", name ? name : ""));
    if (!(flags & 1))
        qsceneAddEntry(node, hash, kQsceneModel, 0, object);
    return object;
}

// Unlike qsceneFindModel this hands out the shared entry itself, so two requests for one name get
// the same set. flags count on the call that loads the set; one already registered is returned as
// it stands.
QSceneEntry* qsceneFindAnim(uint32_t flags, const char* name)
{
    initialized();
    const uint32_t hash = qstrHash(name);
    if (QSceneEntry* match = findEntry(kQsceneAnimSet, hash))
        return match;
    QSceneNode* node = findInScenes(2, hash);
    QGE_ASSERT(node, qstrFormatTemp("Anim not in scene:%s", name ? name : ""));
    char ext[kQfilePathMax];
    extensionOf(node, ext);
    const AnimLoader* loader = nullptr;
    for (const AnimLoader& l : kAnimLoaders)
        if (!std::strcmp(l.ext, ext))
            loader = &l;
    QGE_ASSERT(loader, "Unknown extension");
    QSceneAnimSet* set = nullptr;
    const int      r   = loader->load(node, &set);
    QGE_ASSERT(r >= 0, qstrFormatTemp("AnimLib not found:%s", node->file));
    QGE_ASSERT(r > 0, qstrFormatTemp("Anim not found:%s", node->file));
    QSceneEntry* e = qsceneAddEntry(node, hash, kQsceneAnimSet, 2, set);
    // The entry is added with word 0x10202. Clearing bit 16 leaves 0x202, which the release at
    // scene close passes over and the one at shutdown takes.
    if (flags & 1)
        e->word &= ~kQsceneOwned;
    return e;
}

// The list runs newest first, so it is counted and then written from the back to restore file
// order. Spare places repeat the first animation: A, B and C in a table of 5 give A, B, C, A, A,
// and the result is 3.
int32_t qsceneAnimTable(const QSceneEntry* entry, QanimRecord** table, int32_t size)
{
    int32_t count = 0;
    for (const QSceneAnimSet* s = static_cast<const QSceneAnimSet*>(entry->pointer); s; s = s->next)
        count++;
    QGE_ASSERT(count <= size, qstrFormatTemp("Table not big enough (TabSize:%d, NumMotions:%d", size, count));
    int32_t i = count;
    for (const QSceneAnimSet* s = static_cast<const QSceneAnimSet*>(entry->pointer); s; s = s->next)
        table[--i] = s->anim;
    for (i = count; i < size; i++)
        table[i] = table[0];
    return count;
}

// A light has no database node and no name, so it goes in with a null node and hash 0, just to be
// freed with the scene. Bit 0 of flags leaves it out of the registry.
QObj* qsceneAddLight(uint32_t flags, int32_t type, const void* parameters)
{
    QObj* light = qobjLightCreate(type, parameters);
    if (light && !(flags & 1))
        qsceneAddEntry(nullptr, 0, kQsceneLight, 0, light);
    return light;
}

QObj* qsceneAddWorldObject(uint32_t flags)
{
    QObj* object = qtwworldCreateObject();
    if (object && !(flags & 1))
        qsceneAddEntry(nullptr, 0, kQsceneWorldObj, 0, object);
    return object;
}

// From here on releaseEntry frees pointer, and type tells it how, so type must match what pointer
// really is. Both type and byte1 are cut to one byte to keep them clear of the owned bit.
QSceneEntry* qsceneAddEntry(QSceneNode* node, uint32_t hash, uint32_t type, uint32_t byte1, void* pointer)
{
    initialized();
    QGE_ASSERT(gScene.openScene, "No scene is open");
    QSceneEntry* e = static_cast<QSceneEntry*>(qmemFreeListAlloc(gScene.entries));
    *e             = QSceneEntry{node, hash, (type & 0xFF) | ((byte1 & 0xFF) << 8) | kQsceneOwned, pointer};
    return e;
}

// Takes an entry out of the registry without freeing what it points to. A given entry is dropped
// directly and the other arguments are ignored; otherwise type and pointer must match, and for
// models byte1 too, as it tells a record from an object.
int qsceneForgetEntry(uint32_t type, uint32_t byte1, void* pointer, QSceneEntry* entry)
{
    initialized();
    if (entry) {
        dropEntry(entry);
        return 1;
    }
    QGE_ASSERT(type >= 1 && type <= 5, "Uncoded");
    for (QmemFreeNode* n = qmemFreeListFirst(gScene.entries); n; n = qmemFreeNodeNext(n)) {
        QSceneEntry* e = static_cast<QSceneEntry*>(qmemFreeNodePayload(n));
        if ((e->word & 0xFF) == type && e->pointer == pointer && (type != 1 || ((e->word >> 8) & 0xFF) == byte1)) {
            dropEntry(e);
            return 1;
        }
    }
    gQdebugPrint("QSCENE: Warning object was not in scene:Type:%d, idType:%d, QID:0x%x\n", int(type), int(byte1),
                 uint32_t(reinterpret_cast<uintptr_t>(pointer)));
    return 0;
}

void qsceneReleaseEntries(uint32_t all)
{
    initialized();
    for (QmemFreeNode* n = qmemFreeListFirst(gScene.entries); n;) {
        // Read before the release, which gives this node back to the pool.
        QmemFreeNode* next = qmemFreeNodeNext(n);
        QSceneEntry*  e    = static_cast<QSceneEntry*>(qmemFreeNodePayload(n));
        if (all || (e->word & kQsceneOwned))
            releaseEntry(e);
        n = next;
    }
}

uint32_t qsceneEntryCount() { return gScene.entries ? qmemFreeListUsedCount(gScene.entries) : 0; }
