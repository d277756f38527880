#pragma once

#include "velklib/actions/IZQAction.h"

namespace velk
{

// Hides, shows or toggles a node.
class CZQActionMakeSceneNodeInvisible : public CZQActionBase<CZQActionMakeSceneNodeInvisible>
{
public:
    enum EMode : irr::s32
    {
        EM_INVISIBLE = 0,
        EM_VISIBLE = 1,
        EM_TOGGLE = 2
    };

    irr::s32 getType() const override { return ZQAT_MAKE_SCENE_NODE_INVISIBLE; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::s32 mode = EM_TOGGLE;
    SNodeReference target;
};

// Where a position or a camera target goes: a fixed point, an offset, or an offset from a node; at
// once or in a timed move. The position action and the camera target action share it.
struct SPositionChange
{
    enum EMode : irr::s32
    {
        EM_FIXED = 0,
        EM_MOVE_BY = 1,
        EM_RELATIVE_TO_NODE = 2
    };

    irr::s32 mode = EM_FIXED;
    SNodeReference target;
    irr::core::vector3df vector;
    SNodeReference relativeTo;
    bool animated = false;
    irr::s32 duration = 1000;

    void describe(CVelkArchive& ar);
    // The goal from the current value `start` of what moves and the position `own` of the target.
    irr::core::vector3df goal(const irr::core::vector3df& start, const irr::core::vector3df& own,
                              irr::scene::ISceneNode* currentNode, irr::scene::ISceneManager* smgr) const;
    // `targetLabel` names the node property ("Change which SceneNode" or "Change which Camera").
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr,
                             const char* targetLabel) const;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr,
                               const char* targetLabel);
    // Whether the change is a timed move (animated, at least a millisecond long).
    bool movesInTime() const { return animated && duration >= 1; }
};

class CZQActionChangeSceneNodePosition : public CZQActionBase<CZQActionChangeSceneNodePosition>
{
public:
    irr::s32 getType() const override { return ZQAT_CHANGE_SCENE_NODE_POSITION; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override
    {
        change.serializeAttributes(out, smgr, "Change which SceneNode");
    }
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override
    {
        change.deserializeAttributes(in, smgr, "Change which SceneNode");
    }
    void describe(CVelkArchive& ar) override { change.describe(ar); }

    SPositionChange change;
};

// Sets or adds to a node's rotation (`scale` false), or sets or multiplies its scale (`scale` true).
template <bool scale>
class CZQActionChangeSceneNodeVector : public CZQActionBase<CZQActionChangeSceneNodeVector<scale>>
{
public:
    enum EMode : irr::s32
    {
        EM_ABSOLUTE = 0,
        EM_RELATIVE = 1
    };

    irr::s32 getType() const override
    {
        return scale ? ZQAT_CHANGE_SCENE_NODE_SCALE : ZQAT_CHANGE_SCENE_NODE_ROTATION;
    }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::s32 mode = EM_ABSOLUTE;
    SNodeReference target;
    irr::core::vector3df vector;
};

using CZQActionChangeSceneNodeRotation = CZQActionChangeSceneNodeVector<false>;
using CZQActionChangeSceneNodeScale = CZQActionChangeSceneNodeVector<true>;

// Puts a texture into the first layer of every material of a node.
class CZQActionChangeSceneNodeTexture : public CZQActionBase<CZQActionChangeSceneNodeTexture>
{
public:
    CZQActionChangeSceneNodeTexture() = default;
    CZQActionChangeSceneNodeTexture(const CZQActionChangeSceneNodeTexture& other);
    ~CZQActionChangeSceneNodeTexture() override;

    irr::s32 getType() const override { return ZQAT_CHANGE_SCENE_NODE_TEXTURE; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::video::ITexture* getTexture() const { return m_texture; }
    // Holds a reference to the texture (null for none).
    void setTexture(irr::video::ITexture* texture);

    // Kept and written back; nothing else reads it.
    irr::s32 extraValue = 0;
    SNodeReference target;

private:
    irr::video::ITexture* m_texture = nullptr;
};

// Plays a named animation range (or all frames, or none) on an animated mesh node.
class CZQActionSetSceneNodeAnimation : public CZQActionBase<CZQActionSetSceneNodeAnimation>
{
public:
    irr::s32 getType() const override { return ZQAT_SET_SCENE_NODE_ANIMATION; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    SNodeReference target;
    bool loop = false;
    irr::core::stringc animationName = "All";
};

} // namespace velk
