/*
 * Creates, copies and stores a grouping node whose placement lives in m_matrix. The attribute
 * calls carry only the name and visibility, so the box and matrix survive saving through describe
 * alone, and clone has to copy both itself.
 */
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"

using namespace irr;

namespace velk
{

CVelkDummyTransformationSceneNode::CVelkDummyTransformationSceneNode(scene::ISceneNode* parent,
                                                                     scene::ISceneManager* mgr, s32 id)
    : scene::IDummyTransformationSceneNode(parent, mgr, id)
{
    setAutomaticCulling(scene::EAC_OFF);
}

scene::ISceneNode* CVelkDummyTransformationSceneNode::clone(scene::ISceneNode* newParent,
                                                            scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkDummyTransformationSceneNode* node =
        new CVelkDummyTransformationSceneNode(newParent, newManager, ID);
    // cloneMembers copies the state held by the engine's base node, with its children and
    // animators, but not the two fields this class adds.
    node->cloneMembers(this, newManager);
    node->m_matrix = m_matrix;
    node->m_box = m_box;

    // The parent holds its own reference, so the one from new is released. Without a parent the
    // caller receives that reference and must drop it.
    if (newParent)
        node->drop();
    return node;
}

void CVelkDummyTransformationSceneNode::serializeAttributes(io::IAttributes* out,
                                                            io::SAttributeReadWriteOptions*) const
{
    if (!out)
        return;
    out->addString("Name", Name.c_str());
    out->addBool("Visible", IsVisible);
}

void CVelkDummyTransformationSceneNode::deserializeAttributes(io::IAttributes* in,
                                                              io::SAttributeReadWriteOptions*)
{
    if (!in)
        return;
    setName(in->getAttributeAsString("Name"));
    setVisible(in->getAttributeAsBool("Visible"));
}

void CVelkDummyTransformationSceneNode::describe(CVelkArchive& ar)
{
    ar.io("box", m_box);
    ar.io("matrix", m_matrix);
}

} // namespace velk
