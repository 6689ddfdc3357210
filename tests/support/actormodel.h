#pragma once
// Rider and bike models whose frames are the actors' named parts, each at its
// offset from its parent (engine axes: the library's y and z point the other
// way), for binding actors to real model nodes.
#include <memory>
#include <string>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "com/qge/qactor.h"

extern const QVec3 kActorRiderOffsets[15];  // the rider skeleton's
extern const int   kActorRiderParents[15];
extern const QVec3 kActorBikeOffsets[10];
extern const int   kActorBikeParents[10];

// MODL files; the parts listed in skip are left out.
std::string actorRiderModel(const std::vector<int>& skip = {});
std::string actorBikeModel(const std::vector<int>& skip = {});

// A rider part's position at rest: the offsets summed up its chain.
QVec3 actorRiderRest(int part);

// A person actor outside the actor table, visible, with its own pose block.
struct ActorPerson {
    QActor                      actor{};
    std::unique_ptr<QActorPose> pose{new QActorPose{}};
    explicit ActorPerson(QVec3 at)
    {
        actor.type     = kQactorPerson;
        actor.flags    = kQactorVisible | kQactorHasPose;
        actor.scale    = {1.0f, 1.0f, 1.0f};
        actor.pose     = pose.get();
        actor.position = at;
    }
};
