#pragma once

#include "velklib/physics/IPhysicsSimulation.h"

#include <ode/ode.h>

#include <vector>

namespace velk
{

class CODEBody;

// The physics world over ODE: one world, one simple space holding the level's triangle mesh and every
// body's geometry, and a group of contact joints made anew at every step.
class CODEPhysicsSimulation : public IPhysicsSimulation
{
public:
    // Grabs the device, whose timer drives the steps and whose logger takes warnings (null: time stands
    // at 0 and nothing is logged).
    explicit CODEPhysicsSimulation(irr::IrrlichtDevice* device);
    ~CODEPhysicsSimulation() override;

    CODEPhysicsSimulation(const CODEPhysicsSimulation&) = delete;
    CODEPhysicsSimulation& operator=(const CODEPhysicsSimulation&) = delete;

    void setWorld(irr::scene::ITriangleSelector* world) override;
    irr::scene::ITriangleSelector* getWorld() const override { return m_worldSelector; }
    void updateWorldGeometry(irr::f32 centerX, irr::f32 centerY, irr::f32 centerZ, irr::f32 radius) override;
    void step() override;
    IBody* createBody(irr::s32 type, const irr::core::vector3df& position,
                      const irr::core::vector3df& rotation, const irr::core::vector3df& size,
                      irr::f32 density) override;
    irr::u32 getBodyCount() const override { return static_cast<irr::u32>(m_bodies.size()); }
    IBody* getBody(irr::s32 index) const override;
    irr::s32 getStepsPerSecond() const override { return m_stepsPerSecond; }
    void setStepsPerSecond(irr::s32 steps) override { m_stepsPerSecond = steps < 1 ? 1 : steps; }
    bool getCollisionPointWithWorld(const irr::core::vector3df& start, const irr::core::vector3df& end,
                                    irr::core::vector3df& point) override;

    // Steps taken since creation.
    irr::u32 getStepCount() const { return m_stepCount; }
    // Triangles of the level as built.
    irr::u32 getLevelTriangleCount() const { return static_cast<irr::u32>(m_levelIndices.size() / 3); }
    // Bodies smaller than this along any side (or with a size that is not a number) are made this size.
    static constexpr irr::f32 MIN_BODY_SIZE = 0.01f;

private:
    static void nearCallback(void* data, dGeomID g1, dGeomID g2);
    void collide(dGeomID g1, dGeomID g2);
    void destroyLevel();
    irr::u32 engineTime() const;

    irr::scene::ITriangleSelector* m_worldSelector = nullptr;
    std::vector<CODEBody*> m_bodies;
    irr::IrrlichtDevice* m_device;
    dWorldID m_world = nullptr;
    dJointGroupID m_contacts = nullptr;
    dSpaceID m_space = nullptr;
    dTriMeshDataID m_levelData = nullptr;
    dGeomID m_level = nullptr;
    std::vector<float> m_levelVertices;
    std::vector<dTriIndex> m_levelIndices;
    irr::core::aabbox3df m_levelBox{0, 0, 0, 0, 0, 0};
    irr::s32 m_stepsPerSecond = 60;
    irr::u32 m_lastStepTime = 0;
    irr::u32 m_stepCount = 0;
};

} // namespace velk
