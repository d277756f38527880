#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// A dynamic light: point, spot or directional. It follows its node every frame: the node's position
// places it and the node's rotation aims spot and directional lights.
class CVelkLightSceneNode : public irr::scene::ILightSceneNode, public IVelkSerializationSupport
{
public:
    CVelkLightSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                        const irr::core::vector3df& position, irr::video::SColorf color, irr::f32 radius);

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_LIGHT; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void setLightData(const irr::video::SLight& light) override;
    const irr::video::SLight& getLightData() const override { return m_light; }
    irr::video::SLight& getLightData() override { return m_light; }
    void setVisible(bool isVisible) override { ISceneNode::setVisible(isVisible); }
    void setRadius(irr::f32 radius) override;
    irr::f32 getRadius() const override { return m_light.Radius; }
    void setLightType(irr::video::E_LIGHT_TYPE type) override;
    irr::video::E_LIGHT_TYPE getLightType() const override { return m_light.Type; }
    void enableCastShadow(bool shadow = true) override { m_light.CastShadows = shadow; }
    bool getCastShadow() const override { return m_light.CastShadows; }

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override { return false; }

    // The type as stored: one of the engine's light types, or an unknown code kept for writing back.
    irr::s32 getStoredType() const { return m_storedType; }

    // Position, direction and box from the node's absolute transformation.
    void recalculateLight();

private:
    bool hasKnownType() const { return m_storedType >= 0 && m_storedType < irr::video::ELT_COUNT; }
    void setStoredType(irr::s32 type);

    irr::video::SLight m_light;
    irr::s32 m_storedType = irr::video::ELT_POINT;
    irr::core::aabbox3df m_box;
};

} // namespace velk
