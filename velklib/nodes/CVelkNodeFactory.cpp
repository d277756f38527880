/*
 * Turns the fields of a stored node record into a live scene node, and tells which stored types
 * have a class to build. While a document is read, the record reader checks isProductNodeType
 * first, so that it can report an unknown type, and calls createProductNode once it reaches the
 * payload chunk. The reader then sets rotation, scale, visibility, name and culling, and lets the
 * node read its own payload. A type added to one switch has to be added to the other.
 */
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelk3DSoundSceneNode.h"
#include "velklib/nodes/CVelkAnimatedMeshSceneNode.h"
#include "velklib/nodes/CVelkBillboardSceneNode.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkLightSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/nodes/CVelkSkyBoxSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/StrovServices.h"

#include <IrrlichtDevice.h>

using namespace irr;

namespace velk
{

bool isProductNodeType(u32 type)
{
    switch (type)
    {
    case VNT_MESH:
    case VNT_SKY_BOX:
    case VNT_ANIMATED_MESH:
    case VNT_CAMERA:
    case VNT_LIGHT:
    case VNT_BILLBOARD:
    case VNT_PATH:
    case VNT_DUMMY_TRANSFORMATION:
    case VNT_2D_OVERLAY:
    case VNT_3D_SOUND:
    case VNT_HOTSPOT:
        return true;
    default:
        return false;
    }
}

// The caller takes over the reference from new and drops it once the parent holds the node. `smgr`
// must not be null, since the overlay case dereferences it. The caller never sets the position, so
// a case that needs the stored one has to apply it here. After a null result the reader hangs the
// record's children on `parent` instead.
scene::ISceneNode* createProductNode(const SNodeRecordFields& fields, scene::ISceneNode* parent,
                                     scene::ISceneManager* smgr)
{
    switch (static_cast<u32>(fields.type))
    {
    case VNT_MESH:
        return new CVelkMeshSceneNode(nullptr, parent, smgr, fields.id, fields.position, fields.rotation,
                                      fields.scale);
    case VNT_SKY_BOX:
        return new CVelkSkyBoxSceneNode(parent, smgr, fields.id);
    case VNT_ANIMATED_MESH:
    {
        // The stored position is set after construction, as for a node placed by the editor.
        CVelkAnimatedMeshSceneNode* node = new CVelkAnimatedMeshSceneNode(nullptr, parent, smgr, fields.id);
        node->setPosition(fields.position);
        return node;
    }
    case VNT_CAMERA:
        return new CVelkCameraSceneNode(parent, smgr, fields.id, fields.position, core::vector3df(0, 0, 100));
    // 0x80FFFFFF is alpha first: full white with alpha 128/255, about 0.5.
    case VNT_LIGHT:
        // The stored payload replaces colour and radius; these are the values a new light starts from.
        return new CVelkLightSceneNode(parent, smgr, fields.id, fields.position,
                                       video::SColorf(video::SColor(0x80FFFFFF)), 100.0f);
    case VNT_BILLBOARD:
        return new CVelkBillboardSceneNode(parent, smgr, fields.id, fields.position,
                                           core::dimension2df(10, 10));
    case VNT_PATH:
        return new CVelkPathSceneNode(parent, smgr, fields.id, fields.position);
    case VNT_DUMMY_TRANSFORMATION:
        return new CVelkDummyTransformationSceneNode(parent, smgr, fields.id);
    case VNT_2D_OVERLAY:
    {
        // Services or device may be absent; the overlay is then still built, with a null cursor
        // control.
        strov::StrovServices* services = strov::getServices();
        IrrlichtDevice* device = services ? services->getDevice() : nullptr;
        return new CVelk2DOverlayNode(parent, smgr, fields.id, smgr->getGUIEnvironment(),
                                      device ? device->getCursorControl() : nullptr);
    }
    case VNT_3D_SOUND:
    {
        // Without services the node is still created, with a null sound engine, so its children
        // keep their parent.
        strov::StrovServices* services = strov::getServices();
        CVelk3DSoundSceneNode* node = new CVelk3DSoundSceneNode(
            parent, smgr, fields.id, services ? services->getSoundEngine() : nullptr);
        // A 3D sound is heard from where its record puts it.
        node->setPosition(fields.position);
        return node;
    }
    case VNT_HOTSPOT:
        return new CVelkHotspotNode(parent, smgr, fields.id, fields.position);
    default:
        // Every type isProductNodeType names has its case above.
        return nullptr;
    }
}

} // namespace velk
