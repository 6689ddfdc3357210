#pragma once
// Frame animation (plugin 0x108): keyframe sequences on frames, gathered into
// named animations of a clump; and every frame's user value, by which the
// engine numbers its model parts and skinning finds its bones.
#include <cstdint>

#include "tessel/maths/twframe.h"

struct TpClump;
struct TwStream;

enum : int32_t { kTpAnimTranslation = 1, kTpAnimRotation = 2 };

constexpr int32_t kTpAnimNameMax = 63;  // characters a stream's sequence name may hold

struct TpAnimKeyInterpolator {
    int32_t startKey;
    int32_t endKey;
    float   duration;
};
static_assert(sizeof(TpAnimKeyInterpolator) == 12);

struct TpAnimSequence {
    int32_t                refCount;
    char*                  name;
    int32_t                type;
    int32_t                numKeys;
    float*                 keys;  // 3 floats a key for translations, 4 (x, y, z, w) for rotations
    int32_t                numInterpolators;
    TpAnimKeyInterpolator* interpolators;
};

struct TpAnimSeqNode {
    TpAnimSequence* sequence;
    TpAnimSeqNode*  next;
};

struct TpAnimFrameData {
    int32_t        numTranslations;
    TpAnimSeqNode* translations;  // newest first
    int32_t        numRotations;
    TpAnimSeqNode* rotations;
};

struct TpAnimFrameExt {
    TpAnimFrameData* data;
    int32_t          priority;
    int32_t          userValue;  // -1 when unset
};

struct TpAnimInstance {
    TpAnimSequence* sequence;
    int32_t         current;  // interpolator index
    float           time;
};

struct TpAnimSlerpCache {
    float   q0[4], q1[4];
    float   angle;
    int32_t nearlyEqual;
};

struct TpAnimInterpolator {
    int32_t          state;  // 3 built, 2 started
    TpAnimSlerpCache cache;
    TpAnimInstance*  translation;
    TpAnimInstance*  rotation;
};

struct TpAnimNode {
    TwFrame*           frame;
    TpAnimInterpolator interpolator;
    TpAnimNode*        next;
};

struct TpAnimAnimation;
using TpAnimEndCallBack = TpAnimAnimation* (*)(TpClump* clump, TpAnimAnimation* animation, float time, void* data);

struct TpAnimAnimation {
    char*             name;
    float             duration;
    float             time;
    int32_t           direction;  // 1 forward, 0 backward
    int32_t           priority;
    TpAnimNode*       nodes;
    TpAnimEndCallBack endCallBack;
    void*             callBackData;
    TpAnimAnimation*  next;
};

struct TpAnimClumpExt {
    int32_t          numAnimations;
    TwFrameList      frameList;  // built on first use
    TpAnimAnimation* stopped;    // placeholder heads named "_dummy_"
    TpAnimAnimation* playing;
};

int32_t TpAnimPluginAttach();

int32_t  TwFrameGetUserData(const TwFrame* frame);  // -1 without the plugin
TwFrame* TwFrameSetUserData(TwFrame* frame, int32_t value);

TpAnimFrameExt* tpAnimFrameExt(const TwFrame* frame);  // null without the plugin
TpAnimClumpExt* tpAnimClumpExt(const TpClump* clump);

TpAnimSequence* tpAnimSequenceCreate(const char* name, int32_t type, int32_t numKeys, int32_t numInterpolators);
void            tpAnimSequenceRelease(TpAnimSequence* sequence);
TpAnimSequence* tpAnimSequenceRead(TwStream* stream);
TwFrame*        tpAnimFrameAddSequence(TwFrame* frame, TpAnimSequence* sequence);

TpClump*         tpAnimClumpAddSequence(TpClump* clump, const char* name, TpAnimEndCallBack callBack, void* data);
TpClump*         tpAnimClumpAddAllSequences(TpClump* clump);
TpAnimAnimation* tpAnimClumpFindAnimation(const TpClump* clump, const char* name);  // stopped or playing

// Nothing in this program starts a sequence: each of these ends the program.
void tpAnimClumpStartSequence();
void tpAnimInterpolatorUpdate();
void tpAnimRotationUpdate();
void tpAnimInstanceReset();
