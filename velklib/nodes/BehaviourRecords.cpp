/*
 * Holds the readable names of the behaviour types and the one pointer through which node records
 * reach the behaviour classes. registerBehaviourRecords has to run before the first call of
 * behaviourRecords, which otherwise ends the program.
 */
#include "velklib/nodes/BehaviourRecords.h"

#include <cstdio>
#include <cstdlib>

namespace velk
{

// New rows go above the null name, which has to stay last.
const CVelkArchive::SNamedValue BEHAVIOUR_KIND_NAMES[] = {
    {VBT_ROTATION, "rotation"},
    {VBT_FLY_STRAIGHT, "flyStraight"},
    {VBT_FLY_CIRCLE, "flyCircle"},
    {VBT_COLLISION_RESPONSE, "collisionResponse"},
    {VBT_CAMERA_FPS, "cameraFps"},
    {VBT_CAMERA_MODEL_VIEWER, "cameraModelViewer"},
    {VBT_FOLLOW_PATH, "followPath"},
    {VBT_ON_CLICK, "onClick"},
    {VBT_ON_COLLIDE, "onCollide"},
    {VBT_ANIMATE_TEXTURES, "animateTextures"},
    {VBT_ON_MOUSE_MOVE, "onMouseMove"},
    {VBT_TIMER, "timer"},
    {VBT_ON_KEY_PRESS, "onKeyPress"},
    {VBT_GAME_AI, "gameCharacter"},
    {0, nullptr},
};

namespace
{
// Set while static objects are constructed, before main; read-only afterwards.
const IBehaviourRecords* registeredRecords = nullptr;
} // namespace

void registerBehaviourRecords(const IBehaviourRecords* records)
{
    // Only the pointer is stored, so the object must outlive its use; a second call replaces the
    // first.
    registeredRecords = records;
}

const IBehaviourRecords& behaviourRecords()
{
    if (!registeredRecords)
    {
        std::fputs("velklib: scenes are read or written without the behaviour library linked in\n", stderr);
        std::abort();
    }
    return *registeredRecords;
}

} // namespace velk
