#pragma once

#include "velklib/behaviours/IVelkActionList.h"
#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/behaviours/IVelkGameCharacter.h"

namespace velk
{

// Makes its node (normally an animated character) a simple game actor: it has health and tags, idles
// or patrols around its home, looks for an enemy whose tags contain the words it attacks, walks up to
// it, attacks it when it is in range and in sight, and dies when its health is gone. It plays the
// character's named animations for standing, walking, attacking and dying and runs action lists when
// it first finds an enemy, when it attacks (normally a shot), when it is hit and when it dies. An
// actor that is the player never acts by itself but can be attacked and hit like any other.
class CVelkAnimatorGameAI : public irr::scene::ISceneNodeAnimator,
                            public IVelkBehaviour,
                            public IVelkWorldUser,
                            public IVelkGameCharacter
{
public:
    enum EMode : irr::s32
    {
        EM_PLAYER = 0,
        EM_STAND_STILL = 1,
        EM_RANDOMLY_PATROL = 2,
    };
    enum EState : irr::s32
    {
        ES_IDLE = 0,
        ES_MOVING = 1,
        ES_ATTACKING = 2,
        ES_DEAD = 3,
    };
    enum EAnimation : irr::s32
    {
        EA_STAND = 0,
        EA_WALK = 1,
        EA_ATTACK = 2,
        EA_DIE = 3,
    };
    // The attribute names of the modes, ended by a null entry.
    static const char* const MODE_NAMES[];

    explicit CVelkAnimatorGameAI(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorGameAI() override;

    CVelkAnimatorGameAI(const CVelkAnimatorGameAI&) = delete;
    CVelkAnimatorGameAI& operator=(const CVelkAnimatorGameAI&) = delete;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_GAME_AI);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;
    // Lets go of the node: the next frame binds it again and takes its position as home. State and
    // health stay.
    void restart() override;

    void describe(CVelkArchive& ar) override;
    // The activation radius as a circle around the node.
    void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                       irr::video::SColor color) override;

    // Held; also restarts the frame clock.
    void setWorld(irr::scene::ITriangleSelector* world) override;
    irr::scene::ITriangleSelector* getWorld() const override { return m_world; }

    bool isAlive() const override { return m_health > 0; }
    void takeDamage(irr::s32 damage, irr::scene::ISceneNode* hittingNode) override;
    bool isAttacking() const override { return m_isAttacking; }
    void getAttackLine(irr::core::vector3df& start, irr::core::vector3df& end) const override
    {
        start = m_attackLineStart;
        end = m_attackLineEnd;
    }

    irr::s32 getMode() const { return m_mode; }
    void setMode(irr::s32 mode) { m_mode = mode; }
    irr::f32 getMovementSpeed() const { return m_movementSpeed; }
    void setMovementSpeed(irr::f32 unitsPerSecond) { m_movementSpeed = unitsPerSecond; }
    irr::f32 getActivationRadius() const { return m_activationRadius; }
    void setActivationRadius(irr::f32 radius) { m_activationRadius = radius; }
    bool getCanFly() const { return m_canFly; }
    void setCanFly(bool canFly) { m_canFly = canFly; }
    irr::s32 getHealth() const { return m_health; }
    void setHealth(irr::s32 health) { m_health = health; }
    const irr::core::stringc& getTags() const { return m_tags; }
    void setTags(const irr::core::stringc& tags) { m_tags = tags; }
    const irr::core::stringc& getAttackTags() const { return m_attackTags; }
    void setAttackTags(const irr::core::stringc& tags) { m_attackTags = tags; }
    irr::f32 getPatrolRadius() const { return m_patrolRadius; }
    void setPatrolRadius(irr::f32 radius) { m_patrolRadius = radius; }
    irr::s32 getTurnTime() const { return m_turnTime; }
    void setTurnTime(irr::s32 ms) { m_turnTime = ms; }
    const irr::core::vector3df& getAdditionalRotation() const { return m_additionalRotation; }
    void setAdditionalRotation(const irr::core::vector3df& rotation) { m_additionalRotation = rotation; }
    const irr::core::stringc& getAnimationName(EAnimation kind) const { return m_animations[kind]; }
    void setAnimationName(EAnimation kind, const irr::core::stringc& name) { m_animations[kind] = name; }

    // The action lists, null when there is none. Setting one holds a reference to it.
    IVelkActionList* getActionOnAttack() const { return m_onAttack; }
    IVelkActionList* getActionOnActivate() const { return m_onActivate; }
    IVelkActionList* getActionOnHit() const { return m_onHit; }
    IVelkActionList* getActionOnDie() const { return m_onDie; }
    void setActionOnAttack(IVelkActionList* list) { hold(m_onAttack, list); }
    void setActionOnActivate(IVelkActionList* list) { hold(m_onActivate, list); }
    void setActionOnHit(IVelkActionList* list) { hold(m_onHit, list); }
    void setActionOnDie(IVelkActionList* list) { hold(m_onDie, list); }

    irr::s32 getState() const { return m_state; }
    const irr::core::vector3df& getHome() const { return m_home; }
    const irr::core::vector3df& getGoal() const { return m_goal; }
    irr::scene::ISceneNode* getAttackTarget() const { return m_attackTarget; }
    irr::s32 getStateDuration() const { return m_stateDuration; }
    bool isActivated() const { return m_activated; }

    // Milliseconds of engine time between enemy searches, before the random part is added.
    static constexpr irr::u32 SEARCH_PAUSE = 500;
    // The range of an attack list without a shoot action.
    static constexpr irr::f32 DEFAULT_ATTACK_RANGE = 1000;

private:
    static void hold(IVelkActionList*& field, IVelkActionList* list);
    // Forgets the bound node, letting go of a source's node held since cloning.
    void unbind();
    void bind(irr::scene::ISceneNode* node, irr::u32 timeMs);
    void runList(IVelkActionList* list);
    // Sets the node's named range for `kind`; the range's length in milliseconds, 0 when unknown.
    irr::s32 playAnimation(EAnimation kind);
    void turnTowards(irr::core::vector3df direction, irr::s32 turnTime, irr::u32 elapsed);
    irr::scene::ISceneNode* searchEnemy(const irr::core::vector3df& position, irr::u32 timeMs);
    void searchBelow(irr::scene::ISceneNode* node, const irr::core::vector3df& position, irr::f32& best,
                     irr::scene::ISceneNode*& nearest) const;
    bool canSee(irr::scene::ISceneNode* target) const;
    irr::f32 attackRange() const;
    irr::f32 nodeRadius() const;
    void startMoving(const irr::core::vector3df& goal, const irr::core::vector3df& position, irr::u32 timeMs);
    void startAttack(irr::scene::ISceneNode* target, const irr::core::vector3df& position, irr::u32 timeMs);
    irr::u32 random() const;

    // Not held: the scene manager owns the node that owns this behaviour.
    irr::scene::ISceneManager* m_smgr;
    irr::s32 m_mode = EM_RANDOMLY_PATROL;
    irr::f32 m_movementSpeed = 50;
    irr::f32 m_activationRadius = 200;
    bool m_canFly = false;
    irr::s32 m_health = 100;
    irr::core::stringc m_tags = "anyactor";
    irr::core::stringc m_attackTags = "anyactor";
    irr::f32 m_patrolRadius = 150;
    irr::s32 m_turnTime = 500;
    irr::core::vector3df m_additionalRotation;
    irr::core::stringc m_animations[4];
    IVelkActionList* m_onAttack = nullptr;
    IVelkActionList* m_onActivate = nullptr;
    IVelkActionList* m_onHit = nullptr;
    IVelkActionList* m_onDie = nullptr;
    // Held.
    irr::scene::ITriangleSelector* m_world = nullptr;

    // Not held while it is the node this behaviour was attached to, which owns it. A clone starts out
    // with its source's node and holds it until its own first frame binds the node it belongs to, so
    // that a source removed in the meantime is never followed.
    irr::scene::ISceneNode* m_node = nullptr;
    bool m_nodeFromSource = false;
    irr::core::vector3df m_home;
    irr::u32 m_lastTime = 0;
    irr::s32 m_state = ES_IDLE;
    irr::u32 m_stateStart = 0;
    irr::s32 m_stateElapsed = 0;
    irr::s32 m_stateDuration = 0;
    irr::core::vector3df m_goal;
    irr::core::vector3df m_moveStart;
    // Only compared and aimed at while it is found in the scene; never held.
    irr::scene::ISceneNode* m_attackTarget = nullptr;
    bool m_attackDone = false;
    bool m_activated = false;
    bool m_isAttacking = false;
    irr::core::vector3df m_attackLineStart;
    irr::core::vector3df m_attackLineEnd;
    irr::u32 m_nextSearch = 0;
    irr::u32 m_lastPatrol = 0;
};

} // namespace velk
