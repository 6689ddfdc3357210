/*
 * Wraps engine lights as objects, so that placing or turning the object moves or aims its light.
 * qobjLightCreate ties the two together through the implementation field and the operations table;
 * colour, flags and direction can also be set directly, and those calls go straight to the engine
 * without touching the object's transform.
 */
#include "Qge/QgeMods/qobjlight.h"

#include "Qge/Com/QglTw/qtwlight.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;

// With a null update slot, a light does no work in the update pass.
const QObjOps kLightOps = {qobjLightDestroy, nullptr, qobjLightSetParam, qobjLightSetRotation, nullptr,
                           nullptr,          nullptr, nullptr,           nullptr};

QtwLight* lightOf(QObj* object) { return static_cast<QtwLight*>(object->implementation); }
}  // namespace

int qobjLightInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qobjLightShutdown()
{
    gStarted = 0;
    return 1;
}

QObj* qobjLightCreate(int32_t type, const void* parameters)
{
    QGE_ASSERT(type >= 0 && type <= 3, "Unknown type");
    QObj* object = qobjAlloc();
    if (!object)
        return nullptr;
    qobjInit(object, 1);
    QtwLight* light = gQglLightInterface.create(type, static_cast<const uint8_t*>(parameters));
    if (!light) {
        qobjFree(object);
        return nullptr;
    }
    // Filled in only once the engine light exists, so the failure path above frees an object with
    // no light attached.
    object->implementation = light;
    object->ops            = &kLightOps;
    return object;
}

int qobjLightSetParam(QObj* object, const QVec3* position)
{
    gQglLightInterface.setPosition(lightOf(object), position);
    return 1;
}

int qobjLightSetRotation(QObj* object, const QQuat* rotation)
{
    QVec3 axis;
    // Only the rotation's axis is used: a quarter turn about y aims the light along y.
    qquatToAxisAngle(&axis, rotation);
    gQglLightInterface.setDirection(lightOf(object), &axis);
    return 1;
}

void qobjLightSetColor(QObj* object, const uint8_t* rgba) { gQglLightInterface.setColor(lightOf(object), rgba); }
// Only the low two bits get through, so 7 arrives as 3.
void qobjLightSetFlags(QObj* object, uint32_t flags) { gQglLightInterface.setFlags(lightOf(object), flags & 3); }
void qobjLightSetDirection(QObj* object, const QVec3* direction)
{
    gQglLightInterface.setDirection(lightOf(object), direction);
}

int qobjLightDestroy(QObj* object)
{
    if (QtwLight* light = lightOf(object))
        gQglLightInterface.destroy(light);
    // Cleared so that a repeated destroy skips the engine call.
    object->implementation = nullptr;
    return 1;
}
