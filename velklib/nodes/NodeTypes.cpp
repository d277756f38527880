/*
 * Copies the state shared by all nodes between a scene node and an Irrlicht attribute list, one
 * function for each direction. Both ask usesEngineAttributeSet first: name, transformation and
 * visibility are handled in either set, while id, culling and the debug flags take part only in
 * the engine set. Attribute names and conditions must therefore match in the two functions, or a
 * value is lost on the way back.
 */
#include "velklib/nodes/NodeTypes.h"

namespace velk
{
namespace
{
// The position in this list is the stored culling number; the null ends the list for the
// enumeration lookup.
const char* const CULLING_NAMES[] = {"false", "box", "frustum_box", "frustum_sphere", nullptr};
}

void serializeCommonAttributes(const irr::scene::ISceneNode* node, irr::io::IAttributes* out,
                               irr::io::SAttributeReadWriteOptions* options)
{
    const bool engine = usesEngineAttributeSet(options);
    out->addString("Name", node->getName());
    if (engine)
        out->addInt("Id", node->getID());
    out->addVector3d("Position", node->getPosition());
    out->addVector3d("Rotation", node->getRotation());
    out->addVector3d("Scale", node->getScale());
    out->addBool("Visible", node->isVisible());
    if (engine)
    {
        const irr::s32 culling = storedCulling(node->getAutomaticCulling());
        // Stored numbers without a name are written as box: the engine's 3 becomes stored 4, which
        // is past the last name.
        out->addEnum("AutomaticCulling", CULLING_NAMES[culling >= 0 && culling < 4 ? culling : 1],
                     CULLING_NAMES);
        out->addInt("DebugDataVisible", node->isDebugDataVisible());
        out->addBool("IsDebugObject", node->isDebugObject());
    }
}

void deserializeCommonAttributes(irr::scene::ISceneNode* node, irr::io::IAttributes* in,
                                 irr::io::SAttributeReadWriteOptions* options)
{
    const bool engine = usesEngineAttributeSet(options);
    node->setName(in->getAttributeAsString("Name"));
    if (engine)
        node->setID(in->getAttributeAsInt("Id"));
    node->setPosition(in->getAttributeAsVector3d("Position"));
    node->setRotation(in->getAttributeAsVector3d("Rotation"));
    node->setScale(in->getAttributeAsVector3d("Scale"));
    node->setVisible(in->getAttributeAsBool("Visible"));
    if (engine)
    {
        const irr::s32 culling = in->getAttributeAsEnumeration("AutomaticCulling", CULLING_NAMES);
        // An unknown name is looked up as -1 and turns culling off; cast to unsigned, it would set
        // every culling bit.
        node->setAutomaticCulling(engineCulling(culling < 0 ? 0 : culling));
        node->setDebugDataVisible(in->getAttributeAsInt("DebugDataVisible"));
        node->setIsDebugObject(in->getAttributeAsBool("IsDebugObject"));
    }
    // The setters change only the relative transformation, so the absolute one is brought up to
    // date here.
    node->updateAbsolutePosition();
}

} // namespace velk
