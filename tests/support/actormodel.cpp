/*
 * Builds MODL files for a rider and a bike from tables of part offsets and parents, and sums the
 * same rider table into rest positions. Both model functions pass their tables to partModel, which
 * renumbers the parts when some are skipped.
 */
#include "support/actormodel.h"

#include "Qge/QgeMods/qstring.h"
#include "com/qge/qactor.h"
#include "support/modlwriter.h"

const QVec3 kActorRiderOffsets[15] = {
    {0.0f, 0.0f, 0.0f},          {0.0f, -19.944f, 2.671f},  {0.0f, -36.756f, 1.555f},
    {18.274f, -35.97f, -0.572f}, {0.264f, 26.302f, 0.036f}, {-0.883f, 27.132f, -0.017f},
    {-18.274f, -28.97f, -0.572f}, {-0.265f, 24.302f, 0.0f}, {0.883f, 27.132f, -0.017f},
    {8.939f, 0.665f, 0.019f},    {-0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
    {-8.939f, 1.665f, 0.019f},   {0.013f, 37.762f, -0.035f}, {0.0f, 33.151f, 0.456f},
};
// A parent comes before its children in both tables; partModel needs this, as it looks up the
// parent's new index while walking forward.
const int kActorRiderParents[15] = {-1, 0, 1, 1, 3, 4, 1, 6, 7, 0, 9, 10, 0, 12, 13};

const QVec3 kActorBikeOffsets[10] = {{0, 0, 0},   {50, -30, 0}, {5, 10, 0},  {5, 15, 10}, {5, 15, -10},
                                     {-36, 5, 0}, {55, 5, 0},   {3, -2, 9},  {3, -2, -9}, {-20, -25, 0}};
const int kActorBikeParents[10] = {-1, 0, 0, 2, 2, 0, 0, 1, 1, 0};

namespace {
std::string partModel(const char* const* names, const QVec3* offsets, const int* parents, int count,
                      const std::vector<int>& skip)
{
    std::vector<ModlPart> parts;
    std::vector<int>      index(size_t(count), -1);
    for (int i = 0; i < count; i++) {
        bool skipped = false;
        for (int s : skip)
            skipped |= s == i;
        if (skipped)
            continue;
        index[size_t(i)] = int(parts.size());
        // A child of a skipped part gets -1, like the root. With part 1 skipped, parts 2, 3 and 6
        // lose their parent, and part 4 refers to part 3 by its new index 2.
        const int parent = parents[i] < 0 ? -1 : index[size_t(parents[i])];
        // The file has y and z negated: rider part 1 at (0, -19.944, 2.671) is written as (0,
        // 19.944, -2.671).
        parts.push_back({qstrHash(names[i]), parent, offsets[i].x, -offsets[i].y, -offsets[i].z});
    }
    ModlSpec s;
    s.lods = {{0.0f, modlClump(parts)}};
    return modlFile(s);
}
}  // namespace

std::string actorRiderModel(const std::vector<int>& skip)
{
    return partModel(kQactorRiderPartNames, kActorRiderOffsets, kActorRiderParents, 15, skip);
}

std::string actorBikeModel(const std::vector<int>& skip)
{
    return partModel(kQactorBikePartNames, kActorBikeOffsets, kActorBikeParents, 10, skip);
}

// Stays in the table's axes, without the file's sign change. Part 2 gives y = -36.756 - 19.944 =
// -56.7 and z = 1.555 + 2.671 = 4.226.
QVec3 actorRiderRest(int part)
{
    QVec3 p = {0, 0, 0};
    for (int j = part; j >= 0; j = kActorRiderParents[j]) {
        p.x += kActorRiderOffsets[j].x;
        p.y += kActorRiderOffsets[j].y;
        p.z += kActorRiderOffsets[j].z;
    }
    return p;
}
