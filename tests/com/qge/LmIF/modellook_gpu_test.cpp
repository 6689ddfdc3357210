// The game folder's ride level inside the application on the render driver:
// the rider's model is one skinned atomic whose spans follow his bones as he
// is posed, it is lit by the level's lights, and the "light_" prop glows as
// an added card turned to the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/qge/LmIF/lmifqactorleast.h"
#include "com/qge/qactor.h"
#include "support/gamefolder.h"
#include "support/gamelights.h"
#include "support/levelgpu.h"
#include "tessel/anim/tpskin.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
struct Shot {
    int                   width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t              at(size_t i) const { return rgb[i]; }
};
int channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }

TpAtomic* firstAtomic(TpAtomic* a, void* out)
{
    if (!*static_cast<TpAtomic**>(out))
        *static_cast<TpAtomic**>(out) = a;
    return a;
}

TwV3d transformed(const TwMatrix& m, const TwV3d& v)
{
    return {m.right.x * v.x + m.up.x * v.y + m.at.x * v.z + m.pos.x,
            m.right.y * v.x + m.up.y * v.y + m.at.y * v.z + m.pos.y,
            m.right.z * v.x + m.up.z * v.y + m.at.z * v.z + m.pos.z};
}

class ModelLookGpu : public LevelGpuTest {
protected:
    // The ride level for one player, past its mode intro and goal list; no key pressed.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(openLevel(1, {}, {}, GameFolder::kRideLevel));
        gameBigGameFunction(3);
        ovlSetScreen(0);
        gameBigGameFunction(4);
        QActor* bike = nullptr;
        riderCurrentActors(&rider_, &bike);
        ASSERT_NE(rider_, nullptr);
        model_ = static_cast<QtwModel*>(qobjGetModel(rider_->modelObj));
        ASSERT_NE(model_, nullptr);
        TpClumpForAllAtomics(model_->clump, firstAtomic, &skinned_);
        ASSERT_NE(skinned_, nullptr);
    }
    Shot shoot()
    {
        const uint32_t frame = LevelGpuTest::shoot();
        Shot           s;
        s.rgb = levelGpuShotRgb(f_.shots, frame, &s.width, &s.height);
        if (s.rgb.empty())
            ADD_FAILURE() << "no shot of frame " << frame;
        return s;
    }
    QActor*   rider_   = nullptr;
    QtwModel* model_   = nullptr;
    TpAtomic* skinned_ = nullptr;
};
}  // namespace

// Every span but the root's has its bone, and once the rider has been posed
// each vertex lies where its bone's frame puts the block it rested in: the
// skin is renewed after the pose, before the draw.
TEST_F(ModelLookGpu, TheRidersSkinFollowsHisBones)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(model_->definition->flags & kQtwDefSkinned);
    TpGeometry*   g    = TpAtomicGetGeometry(skinned_);
    const TpSkin* skin = tpSkinOf(g);
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(skin->savedVertices, nullptr);
    int spans = 0, bound = 0;
    for (const TpSkinSpan* p = skin->spans; p && p->numVertices; ++p, ++spans)
        bound += p->bone ? 1 : 0;
    EXPECT_EQ(spans, kQactorRiderParts);
    EXPECT_EQ(bound, kQactorRiderParts - 1) << "the root is no bone";

    for (int i = 0; i < 20; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const TwMatrix* root  = TwFrameGetLTM(TpAtomicGetFrame(skinned_));
    const TwV3d*    verts = TpGeometryGetMorphTarget(g, 0)->verts;
    int             moved = 0;
    for (const TpSkinSpan* p = skin->spans; p && p->numVertices; ++p) {
        if (!p->bone)
            continue;
        const TwMatrix* bone = TwFrameGetLTM(p->bone->frame);
        for (int v = p->firstVertex; v < p->firstVertex + p->numVertices; v++) {
            const TwV3d rest = transformed(p->bone->bindMatrix, skin->savedVertices[v]);
            const TwV3d want = transformed(*bone, rest), got = transformed(*root, verts[v]);
            ASSERT_NEAR(got.x, want.x, 1e-3f) << "vertex " << v;
            ASSERT_NEAR(got.y, want.y, 1e-3f) << "vertex " << v;
            ASSERT_NEAR(got.z, want.z, 1e-3f) << "vertex " << v;
            const TwV3d d = {verts[v].x - skin->savedVertices[v].x, verts[v].y - skin->savedVertices[v].y,
                             verts[v].z - skin->savedVertices[v].z};
            moved += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 1e-3f ? 1 : 0;
        }
    }
    EXPECT_GT(moved, 0) << "the pose is not the rest pose";
}

// The rider is lit: taking the light flag off his geometry darkens him, in
// every channel, and nothing else. Hiding the "light_" prop then takes away a
// card of its colour added onto what lies behind it.
TEST_F(ModelLookGpu, TheRiderIsLitAndTheLampIsAddedOntoTheView)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QObj* lamp = nullptr;
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        const QpropInst* prop = reinterpret_cast<const QpropInst*>(n);
        if (prop->definition && *prop->definition == qstrHash(kGameLightProp))
            lamp = prop->object;
    }
    ASSERT_NE(lamp, nullptr);
    TpAtomic* card = nullptr;
    TpClumpForAllAtomics(static_cast<QtwModel*>(qobjGetModel(lamp))->clump, firstAtomic, &card);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->renderCallBack, qtwModelRenderBillboard);

    // the view settles with nothing pressed
    for (int i = 0; i < 30; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const Shot lit = shoot();
    ASSERT_NO_FATAL_FAILURE(tick());
    const Shot again = shoot();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(lit.rgb, again.rgb) << "the view is still";

    qtwClumpMaskGeometryFlags(model_->clump, kTpGeometryLight, 0);
    const Shot unlit = shoot();
    qobjSetVisible(lamp, 0);
    const Shot dark = shoot();
    ASSERT_FALSE(HasFailure());

    int darker = 0, other = 0;
    for (size_t i = 0; i < lit.rgb.size(); i++) {
        if (lit.at(i) == unlit.at(i))
            continue;
        bool all = true;
        for (int shift : {16, 8, 0}) {
            const int d = channel(lit.at(i), shift) - channel(unlit.at(i), shift);
            all &= d > 0 || channel(lit.at(i), shift) == 255;
        }
        (all ? darker : other)++;
    }
    EXPECT_GT(darker, 100) << "the rider's pixels";
    EXPECT_LT(other, darker / 10) << "only his pixels change, and by the light";

    int added = 0, wrong = 0;
    for (size_t i = 0; i < unlit.rgb.size(); i++) {
        const uint32_t with = unlit.at(i), without = dark.at(i);
        if (with == without)
            continue;
        // one plus one blending of 0xFFE080: red and green near full, blue up by 0x80
        const bool card = channel(with, 16) >= 0xF0 && channel(with, 8) >= std::min(255, channel(without, 8) + 0xD0) &&
                          std::abs(channel(with, 0) - std::min(255, channel(without, 0) + 0x80)) <= 8;
        (card ? added : wrong)++;
    }
    EXPECT_GT(added, 50) << "the card faces the camera";
    EXPECT_LT(wrong, added / 10);
}
