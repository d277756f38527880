#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// Keeps its node from passing through the scene's collision world, lets it fall under gravity and
// slide along walls and slopes. The node is an ellipsoid of the given radii whose centre lies the
// translation below the node's position. Each frame the motion the node was given since the last frame
// (by other behaviours, actions or scripts) and the accumulated fall are swept through the world with
// the engine's collision manager. A camera keeps its viewing direction as it is moved.
class CVelkAnimatorCollisionResponse : public irr::scene::ISceneNodeAnimatorCollisionResponse,
                                       public IVelkBehaviour
{
public:
    explicit CVelkAnimatorCollisionResponse(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorCollisionResponse() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_COLLISION_RESPONSE);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    // Lets go of the node: the next frame takes its position then as the start, without sweeping the
    // ellipsoid from where it was.
    void restart() override;
    // Three ellipses of the radii around the ellipsoid's centre, one in each axis plane.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    bool isFalling() const override { return m_falling; }
    void setEllipsoidRadius(const irr::core::vector3df& radius) override { m_radius = radius; }
    irr::core::vector3df getEllipsoidRadius() const override { return m_radius; }
    void setGravity(const irr::core::vector3df& gravity) override { m_gravity = gravity; }
    irr::core::vector3df getGravity() const override { return m_gravity; }
    // Pushes the node against gravity with the given speed (units per frame, like the fall).
    void jump(irr::f32 jumpSpeed) override;
    // Whether a camera's target moves with it (on by default).
    void setAnimateTarget(bool enable) override { m_animateTarget = enable; }
    bool getAnimateTarget() const override { return m_animateTarget; }
    void setEllipsoidTranslation(const irr::core::vector3df& translation) override
    {
        m_translation = translation;
    }
    irr::core::vector3df getEllipsoidTranslation() const override { return m_translation; }
    void setWorld(irr::scene::ITriangleSelector* newWorld) override;
    irr::scene::ITriangleSelector* getWorld() const override { return m_world; }
    // Binds the node now, taking its present position as the start (a teleport).
    void setTargetNode(irr::scene::ISceneNode* node) override;
    irr::scene::ISceneNode* getTargetNode() const override { return m_node; }
    bool collisionOccurred() const override { return m_collisionOccurred; }
    const irr::core::vector3df& getCollisionPoint() const override { return m_collisionPoint; }
    const irr::core::triangle3df& getCollisionTriangle() const override { return m_collisionTriangle; }
    const irr::core::vector3df& getCollisionResultPosition() const override
    {
        return m_collisionResultPosition;
    }
    irr::scene::ISceneNode* getCollisionNode() const override { return m_collisionNode; }
    // A callback that returns true lets the node go where it was moved despite the collision.
    void setCollisionCallback(irr::scene::ICollisionCallback* callback) override;

    void setSlidingSpeed(irr::f32 speed) { m_slidingSpeed = speed; }
    irr::f32 getSlidingSpeed() const { return m_slidingSpeed; }
    const irr::core::vector3df& getFallingVelocity() const { return m_fallingVelocity; }
    void setFallingVelocity(const irr::core::vector3df& velocity) { m_fallingVelocity = velocity; }

private:
    void bind(irr::scene::ISceneNode* node, irr::u32 timeMs);
    // Whether the ellipsoid has a size the collision manager can sweep.
    bool hasUsableRadius() const;

    irr::core::vector3df m_radius{6, 12, 6};
    irr::core::vector3df m_gravity{0, -1, 0};
    irr::core::vector3df m_translation{0, 3, 0};
    irr::core::vector3df m_fallingVelocity{0, 0, 0};
    irr::f32 m_slidingSpeed = 0.0005f;
    irr::core::vector3df m_lastPosition;
    irr::core::triangle3df m_referenceTriangle;
    irr::scene::ITriangleSelector* m_world = nullptr;
    irr::scene::ISceneNode* m_node = nullptr;
    irr::scene::ISceneManager* m_smgr;
    irr::u32 m_lastTime = 0;
    bool m_falling = false;
    bool m_nodeIsCamera = false;
    bool m_animateTarget = true;
    bool m_collisionOccurred = false;
    irr::core::vector3df m_collisionPoint;
    irr::core::triangle3df m_collisionTriangle;
    irr::core::vector3df m_collisionResultPosition;
    irr::scene::ISceneNode* m_collisionNode = nullptr;
    irr::scene::ICollisionCallback* m_callback = nullptr;
};

} // namespace velk
