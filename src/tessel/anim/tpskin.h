#pragma once
// Bones and skinning (plugin 0x10E): a geometry's vertex spans, each owned by
// a bone (a frame of the clump's hierarchy named by its user value), are
// re-posed from their rest positions whenever their bones move.
#include <cstdint>

#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"

struct TpClump;
struct TpGeometry;

enum : int32_t { kTpBoneMoved = 0x2 };  // the skin matrix was renewed by the last update

struct TpBone {
    TwFrame* frame;
    TwMatrix bindMatrix;  // root modelling x inverse of the frame's LTM at setup
    TwMatrix skinMatrix;  // bind x current LTM x inverse of the skinned atomic's modelling
    int32_t  state;
};

// A span whose vertex count is 0 ends the array.
struct TpSkinSpan {
    int32_t firstVertex;
    int32_t numVertices;
    int32_t boneId;
    TpBone* bone;  // found at setup
};

struct TpSkin {
    TpSkinSpan* spans;
    TwV3d*      savedVertices;  // morph target 0 at setup
    TwV3d*      savedNormals;
};

int32_t TpBonePluginAttach();

TpClump* TpSkinClumpSetup(TpClump* clump);
int32_t  TpSkinClumpUpdate(TpClump* clump);
void     TpSkinFindBoneFrames(TpSkinSpan* spans, TwFrame* root);

TpSkin* tpSkinOf(const TpGeometry* geometry);  // null without skin data or the plugin
TpBone* tpBoneOf(const TwFrame* frame);
