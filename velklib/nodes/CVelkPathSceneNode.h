#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

// An invisible curve through control points, along which behaviours move nodes and cameras. Between
// two points the curve is a cubic Hermite segment whose tangents the tightness scales; a closed path
// runs from the last point back to the first.
class CVelkPathSceneNode : public irr::scene::ISceneNode, public IVelkSerializationSupport
{
public:
    CVelkPathSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                       const irr::core::vector3df& position = irr::core::vector3df(0, 0, 0));

    void OnRegisterSceneNode() override;
    // Draws the control points and the curve when debug data is shown; the player never shows it.
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_PATH; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    irr::u32 getPointCount() const { return m_points.size(); }
    bool isClosedCircle() const { return m_closed; }
    void setClosedCircle(bool closed) { m_closed = closed; }
    irr::f32 getTightness() const { return m_tightness; }
    void setTightness(irr::f32 tightness) { m_tightness = tightness; }
    // Control point `index` in world coordinates; (0, 0, 0) for an index outside the list.
    irr::core::vector3df getPathPoint(irr::s32 index) const;
    // The point at `parameter` along the curve: 0 is the first point, 1 the last point of an open path
    // or the first point again of a closed one. In the node's own coordinates when `local` is true.
    irr::core::vector3df getPointOnPath(irr::f32 parameter, bool local = false) const;

    // Control points in the node's own coordinates.
    const irr::core::array<irr::core::vector3df>& getControlPoints() const { return m_points; }
    // Replaces the control points; the box follows them.
    void setControlPoints(const irr::core::array<irr::core::vector3df>& points);

private:
    void updateBox();

    irr::core::aabbox3df m_box;
    irr::f32 m_tightness = 0.5f;
    bool m_closed = false;
    irr::core::array<irr::core::vector3df> m_points;
};

} // namespace velk
