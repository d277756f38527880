#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// A small image pinned to a direction of a panorama: drawn at the screen position of the node, at a
// size in pixels that follows the screen rather than the distance. The click settings (website,
// script, scene) belong to the editing tool's own viewer; the player keeps and exports them only.
class CVelkHotspotNode : public irr::scene::ISceneNode, public IVelkSerializationSupport
{
public:
    // Where a point that cannot be seen is projected.
    static const irr::core::vector2di OFF_SCREEN;

    CVelkHotspotNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                     const irr::core::vector3df& position = irr::core::vector3df(0, 0, 0));
    ~CVelkHotspotNode() override;

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_HOTSPOT; }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override { return false; }

    // The pixel position of `point` on the screen, seen by `camera` (the active camera when null), or
    // OFF_SCREEN when there is no camera or the point lies behind it.
    irr::core::vector2di projectToScreen(const irr::core::vector3df& point,
                                         irr::scene::ICameraSceneNode* camera = nullptr) const;
    // Where the image is drawn; false when nothing is drawn (no image, no camera, behind the camera).
    bool getScreenRectangle(irr::core::recti& rectangle) const;
    // The rectangle of an image of `width` by `height` pixels centred on `centre`: sizes are meant for
    // the viewport and grow with a screen that is larger than it. Empty for an empty viewport.
    static irr::core::recti fitToScreen(const irr::core::vector2di& centre, irr::s32 width, irr::s32 height,
                                        const irr::core::dimension2du& screen,
                                        const irr::core::recti& viewport);

    irr::s32 getWidth() const { return m_width; }
    irr::s32 getHeight() const { return m_height; }
    void setSize(irr::s32 width, irr::s32 height)
    {
        m_width = width;
        m_height = height;
    }
    const irr::core::stringc& getCaption() const { return m_caption; }
    void setCaption(const irr::core::stringc& caption) { m_caption = caption; }
    irr::video::ITexture* getImage() const { return m_image; }
    // Holds a reference to the image.
    void setImage(irr::video::ITexture* image);

    bool getOpensWebsite() const { return m_openWebsite; }
    const irr::core::stringc& getWebsite() const { return m_website; }
    const irr::core::stringc& getTarget() const { return m_target; }
    void setOpenWebsite(bool open, const irr::core::stringc& website, const irr::core::stringc& target);
    bool getExecutesScript() const { return m_executeScript; }
    const irr::core::stringc& getScript() const { return m_script; }
    void setExecuteScript(bool execute, const irr::core::stringc& script);
    bool getGoesToScene() const { return m_gotoScene; }
    const irr::core::stringc& getSceneName() const { return m_sceneName; }
    void setGotoScene(bool go, const irr::core::stringc& sceneName);

    // Kept for the editing tool only.
    const irr::core::vector2df& getPositionPair() const { return m_positionPair; }
    irr::s32 getNumber() const { return m_number; }
    const irr::core::stringc& getStoredText() const { return m_text; }
    bool getStoredFlag() const { return m_flag; }

private:
    void describeInfo(CVelkArchive& ar);

    irr::core::aabbox3df m_box{-1, -1, -1, 1, 1, 1};
    irr::s32 m_width = 32;
    irr::s32 m_height = 32;
    irr::core::stringc m_caption;
    irr::video::ITexture* m_image = nullptr;
    // Kept for the editing tool; the player does not use them.
    irr::core::vector2df m_positionPair;
    irr::s32 m_number = -1;
    irr::core::stringc m_text;
    bool m_flag = false;

    bool m_openWebsite = false;
    irr::core::stringc m_website;
    irr::core::stringc m_target;
    bool m_executeScript = false;
    irr::core::stringc m_script;
    bool m_gotoScene = false;
    irr::core::stringc m_sceneName;
};

} // namespace velk
