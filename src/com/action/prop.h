#pragma once
// Interactive props: up to 16 per level from a built-in table of slots
// (doors and gates, lifts, sliders, pushables, vehicles, breakables), bound to
// the level's collision props or scene nodes, stepped once a tick after the
// physics. Their whole state is one block, kept raw in replays.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QBspFace;
struct QBspProp;
struct QpropInst;

constexpr int kPropLevels     = 12;
constexpr int kPropSlots      = 16;
constexpr int kPropBreakables = 64;

enum : uint8_t {
    kPropUnbound = 0, kPropIdle = 1, kPropWaiting = 2, kPropMoving = 3, kPropWaitingBack = 4, kPropMovingBack = 5,
};
enum : uint8_t { kPropHideWhenOn = 1u << 0, kPropHidden = 1u << 1 };
enum : uint8_t { kPropNoSound = 255 };

// One slot of the built-in table.
#pragma pack(push, 1)
struct PropDef {
    uint16_t tag;    // the collision prop's shape type, or a scene node's tag; 0 empty
    uint8_t  cls;    // 0 free, 1-3 timed (2 waits at the far end), 4 scene node, 5 with an alternate model
    uint8_t  kind;   // the motion kind
    uint16_t link1;  // a linked prop's tag; for class 2 the wait in seconds
    uint16_t link2;
    uint8_t  switchSound;
    uint8_t  loopSound;
};
#pragma pack(pop)
static_assert(sizeof(PropDef) == 10 && offsetof(PropDef, cls) == 2 && offsetof(PropDef, kind) == 3);
static_assert(offsetof(PropDef, link1) == 4 && offsetof(PropDef, link2) == 6);
static_assert(offsetof(PropDef, switchSound) == 8 && offsetof(PropDef, loopSound) == 9);
extern const PropDef gPropDefs[kPropLevels][kPropSlots];

struct PropRecord {
    uint8_t  state;
    uint8_t  flags;
    uint8_t  slot;
    uint8_t  player;  // who set it off
    int32_t  timer;   // ticks, -1 runs for ever
    void*    object;  // the QBspProp, or the scene node's QObj; only while its level is loaded
    QVec3    position;
    uint32_t unused28;
    QVec3    velocity;  // per tick
    uint32_t unused44;
    QMatrix  orientation;
    int16_t  spin[3];  // per tick, Euler x, y, z
    uint16_t unused118;
    uint32_t loopSound;  // 0xFFFFFFFF none
    uint32_t toggle;     // or phase
    uint32_t link1;
    uint32_t link2;
};
static_assert(offsetof(PropRecord, timer) == 4 && offsetof(PropRecord, object) == 8);
static_assert(offsetof(PropRecord, position) == 16 && offsetof(PropRecord, velocity) == 32);
static_assert(offsetof(PropRecord, orientation) == 48 && offsetof(PropRecord, spin) == 112);
static_assert(offsetof(PropRecord, loopSound) == 120 && offsetof(PropRecord, toggle) == 124);
static_assert(offsetof(PropRecord, link1) == 128 && offsetof(PropRecord, link2) == 132 && sizeof(PropRecord) == 136);

struct PropBreakable {
    uint32_t   zero;
    uint32_t   unused4;
    uint8_t    flags;  // bit 0 broken
    uint8_t    unused9[7];
    QpropInst* instance;  // only while its level is loaded
};
static_assert(offsetof(PropBreakable, flags) == 8 && offsetof(PropBreakable, instance) == 16);
static_assert(sizeof(PropBreakable) == 24);

struct PropState {
    PropRecord    props[kPropSlots];
    PropBreakable breakables[kPropBreakables];
};
static_assert(offsetof(PropState, breakables) == 2176 && sizeof(PropState) == 3712);

extern PropState gPropRecordsGroup;
extern PropState gPropBackup;  // the block as propInit left it

void        propInit();
void        propUpdate();
int32_t     propTouch(int32_t player, PropRecord* prop);  // 0 when the bike passes it
void        propHitFace(int32_t player, const QBspFace* face);
void        propSwitch(PropRecord* prop, int32_t player, int32_t instant);
void        propCollect(int32_t player, PropRecord* prop);
void        propRelease(int32_t player, PropRecord* prop);
PropRecord* propFind(uint32_t id);  // null with a log line
void        propSetShown(PropRecord* prop, uint32_t on);
void        propOrient(PropRecord* prop);
void        propApplyTurn(PropRecord* prop);
void        propUpdateMove(PropRecord* prop);
void        propLoadState(const PropState* state);
void        propsReset();
void        propStopSounds();
QpropInst*  propFindNode(uint32_t tag);
void        propReturnZero();  // the roller's draw callback
