#include "velklib/nodes/NodeRecords.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/IVelkMetaDataContainer.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/services/StrovServices.h"

#include <IrrlichtDevice.h>

#include <string>
#include <vector>

using namespace irr;

namespace velk
{
namespace
{

// The order of these calls is the stored order of the fields. Moving, adding or removing one
// changes the record layout for reading and writing together.
void describeFields(CVelkArchive& ar, SNodeRecordFields& f)
{
    ar.ioTypeCode("type", f.type);
    ar.io("id", f.id);
    ar.io("name", f.name);
    ar.io("position", f.position);
    ar.io("rotation", f.rotation);
    ar.io("scale", f.scale);
    ar.io("visible", f.visible);
    ar.io("automaticCulling", f.automaticCulling);
}

SNodeRecordFields fieldsOf(const scene::ISceneNode* node)
{
    SNodeRecordFields f;
    // The scene root is a node without a type of its own.
    f.type = node->getType() == scene::ESNT_SCENE_MANAGER ? static_cast<u32>(scene::ESNT_UNKNOWN)
                                                          : static_cast<u32>(node->getType());
    f.id = node->getID();
    f.name = node->getName();
    f.position = node->getPosition();
    f.rotation = node->getRotation();
    f.scale = node->getScale();
    f.visible = node->isVisible();
    f.automaticCulling = storedCulling(node->getAutomaticCulling());
    return f;
}

// "vmsh" for a code of four printable characters, the number otherwise.
std::string typeCodeText(u32 code)
{
    // Takes the lowest byte first, the order in which MAKE_IRR_ID packs the characters: 0x68736D76
    // yields 0x76 'v', 0x6D 'm', 0x73 's', 0x68 'h'. Code 5 fails on its first byte, 0x05, and
    // comes back as the text 5.
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // Bytes from 0x80 up are refused whether char is signed or not: they are negative in one
        // case and above 0x7E in the other.
        if (c < 0x20 || c > 0x7E)
            return std::to_string(code);
        text += c;
    }
    return "\"" + text + "\"";
}

// Decides whether a node's metadata is stored, and is asked again when reading, so both directions
// must keep using the same test.
bool isMeshNodeType(u32 type)
{
    return type == static_cast<u32>(VNT_MESH) || type == static_cast<u32>(VNT_SKY_BOX);
}

void ioAmbientLight(CVelkArchive& ar, scene::ISceneManager* smgr)
{
    // Without a scene manager the four values still pass through the archive, so the layout stays
    // the same: zeros are written, and values that are read go nowhere.
    video::SColorf ambient = smgr ? smgr->getAmbientLight() : video::SColorf(0, 0, 0, 0);
    ar.io("red", ambient.r);
    ar.io("green", ambient.g);
    ar.io("blue", ambient.b);
    ar.io("alpha", ambient.a);
    if (ar.isReading() && smgr)
        smgr->setAmbientLight(ambient);
}

std::vector<scene::ISceneNode*> storedChildren(const scene::ISceneNode* node)
{
    // A node left out here takes its whole subtree with it, since the recursion never reaches its
    // children. The vector also lets the chunk handler fetch a child by index, which Irrlicht's
    // list does not offer.
    std::vector<scene::ISceneNode*> children;
    for (scene::ISceneNode* child : node->getChildren())
    {
        if (!child->isDebugObject())
            children.push_back(child);
    }
    return children;
}

// The behaviours of `node` that have a record, in attachment order.
std::vector<scene::ISceneNodeAnimator*> storedBehaviours(const scene::ISceneNode* node)
{
    // The filter is a precondition of `describeBehaviour`, which uses the record of a behaviour
    // without testing it for null.
    std::vector<scene::ISceneNodeAnimator*> behaviours;
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        if (behaviourRecords().recordOf(animator))
            behaviours.push_back(animator);
    }
    return behaviours;
}

// Behaviours that steer by the mouse take the device's cursor.
gui::ICursorControl* deviceCursorControl()
{
    // A missing service object or a missing device gives null, so behaviours can be created with
    // no cursor at hand.
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    return device ? device->getCursorControl() : nullptr;
}

// One behaviour chunk: the type id, then the class record. Reading attaches the behaviour to `node`;
// without a node, or for a type with no class, the chunk is passed over.
void describeBehaviour(CVelkArchive& ar, scene::ISceneNodeAnimator* behaviour, scene::ISceneNode* node,
                       scene::ISceneManager* smgr)
{
    s32 type = behaviourTypeOf(behaviour);
    ar.ioNamedValue("kind", type, BEHAVIOUR_KIND_NAMES);
    if (!ar.isReading())
    {
        behaviourRecords().recordOf(behaviour)->describe(ar);
        return;
    }
    if (!node)
        return;
    IVelkSerializationSupport* record = nullptr;
    scene::ISceneNodeAnimator* created =
        behaviourRecords().createBehaviour(type, smgr, deviceCursorControl(), record);
    if (!created)
    {
        ar.reportBadValue("kind", type == -1 ? std::string("a behaviour needs a kind")
                                             : "no behaviour of kind " + std::to_string(type) + " exists");
        return;
    }
    record->describe(ar);
    // What follows the class record inside its chunk is read as further chunks of the node record.
    ar.readOnFromHere();
    node->addAnimator(created);
    created->drop();
}

// One node record. Writing: `node` is the node to store. Reading: `node` is null and the record
// creates its node (if its type is the product's) under `parent`.
void describeNodeRecord(CVelkArchive& ar, scene::ISceneNode* node, scene::ISceneNode* parent,
                        scene::ISceneManager* smgr, u32 depth)
{
    const bool reading = ar.isReading();
    SNodeRecordFields fields = reading ? SNodeRecordFields() : fieldsOf(node);
    describeFields(ar, fields);

    if (reading && depth == 0 && parent)
    {
        // The scene root keeps its place; only these fields of its record apply to it.
        parent->setVisible(fields.visible);
        parent->setName(fields.name);
        parent->setAutomaticCulling(engineCulling(fields.automaticCulling));
    }

    // A document from a newer editor may hold node types this player does not know: they are passed
    // over. A description must not lose them unnoticed; it hears so before anything the record holds
    // (behaviours, children) is read for a node that is not there. A record without a type only groups.
    if (reading && depth > 0 && parent && smgr && fields.type != static_cast<u32>(scene::ESNT_UNKNOWN) &&
        !isProductNodeType(fields.type))
        ar.reportBadValue("type", "no node of type " + typeCodeText(fields.type) + " exists");

    scene::ISceneNode* created = reading ? nullptr : node;
    IVelkSerializationSupport* support = reading ? nullptr : dynamic_cast<IVelkSerializationSupport*>(node);
    const bool isRoot = reading ? depth == 0 : node->getParent() == nullptr;
    u32 materialIndex = 0;
    bool metaDataRead = false;

    u32 payloadCount = 0;
    u32 materialCount = 0;
    u32 metaDataCount = 0;
    std::vector<scene::ISceneNodeAnimator*> behaviours;
    std::vector<scene::ISceneNode*> children;
    if (!reading)
    {
        payloadCount = (isRoot || support) ? 1 : 0;
        if (!support || support->storesMaterials())
            materialCount = node->getMaterialCount();
        const IVelkMetaDataContainer* container = dynamic_cast<const IVelkMetaDataContainer*>(node);
        if (container && isMeshNodeType(fields.type) && container->getEntryCount() > 0 &&
            ar.includesMetaData())
            metaDataCount = 1;
        behaviours = storedBehaviours(node);
        children = storedChildren(node);
    }

    ar.ioChunks({
        {VCID_NODE_PAYLOAD, "payload", false, payloadCount,
         [&](CVelkArchive& a, u32)
         {
             if (!reading)
             {
                 if (support)
                     support->describe(a);
                 else
                     ioAmbientLight(a, smgr);
                 return;
             }
             if (created)
                 return;
             created = (parent && smgr) ? createProductNode(fields, parent, smgr) : nullptr;
             if (!created)
             {
                 if (depth == 0)
                     ioAmbientLight(a, smgr);
                 return;
             }
             created->setRotation(fields.rotation);
             created->setScale(fields.scale);
             created->setVisible(fields.visible);
             created->setName(fields.name);
             created->setAutomaticCulling(engineCulling(fields.automaticCulling));
             if (IVelkSerializationSupport* s = dynamic_cast<IVelkSerializationSupport*>(created))
                 s->describe(a);
             // Nodes are made under their parent already; adding one again would first look for it
             // among all its siblings, which makes a wide tree quadratic to load.
             if (created->getParent() != parent)
                 parent->addChild(created);
             created->drop();
         }},
        {VCID_MATERIAL, "materials", true, materialCount,
         [&](CVelkArchive& a, u32 index)
         {
             if (!reading)
             {
                 describeMaterial(a, node->getMaterial(index));
                 return;
             }
             video::SMaterial material;
             describeMaterial(a, material);
             if (created && materialIndex < created->getMaterialCount())
                 created->getMaterial(materialIndex) = material;
             else if (created)
                 // A document's extra materials are passed over; a description must not lose them.
                 a.reportBadValue("", "this node has " + std::to_string(created->getMaterialCount()) +
                                          " material" + (created->getMaterialCount() == 1 ? "" : "s") +
                                          ": this one has nothing to go to");
             ++materialIndex;
         }},
        {VCID_METADATA, "metadata", false, metaDataCount,
         [&](CVelkArchive& a, u32)
         {
             IVelkMetaDataContainer* container =
                 (created && isMeshNodeType(static_cast<u32>(created->getType())))
                     ? dynamic_cast<IVelkMetaDataContainer*>(created)
                     : nullptr;
             if (!container || (reading && metaDataRead))
                 return;
             container->describeEntries(a);
             metaDataRead = true;
         }},
        {VCID_BEHAVIOUR, "behaviours", true, static_cast<u32>(behaviours.size()),
         [&](CVelkArchive& a, u32 index)
         { describeBehaviour(a, reading ? nullptr : behaviours[index], created, smgr); }},
        {VCID_NODE_RECORD, "children", true, static_cast<u32>(children.size()),
         [&](CVelkArchive& a, u32 index)
         {
             if (!reading)
             {
                 describeNodeRecord(a, children[index], nullptr, smgr, depth + 1);
                 return;
             }
             // Deeper trees are damaged or hostile: their records are passed over.
             if (depth + 1 >= VELK_MAX_NODE_DEPTH)
                 return;
             describeNodeRecord(a, nullptr, created ? created : parent, smgr, depth + 1);
         }},
    });
}

} // namespace

// The chunk count matters for writing, where a missing root means no record at all. When reading
// without a root, the record is still walked, but with no parent nothing is created. The node
// scope opened on the root must be closed with the same root after the walk.
void describeSceneGraph(CVelkArchive& ar, scene::ISceneManager* smgr)
{
    scene::ISceneNode* root = smgr ? smgr->getRootSceneNode() : nullptr;
    ar.beginNodeScope(root);
    ar.ioChunks({{VCID_NODE_RECORD, "root", false, (!ar.isReading() && root) ? 1u : 0u,
                  [&](CVelkArchive& a, u32)
                  {
                      if (a.isReading())
                          describeNodeRecord(a, nullptr, root, smgr, 0);
                      else
                          describeNodeRecord(a, root, nullptr, smgr, 0);
                  }}});
    ar.endNodeScope(root);
}

// The depth is more than a counter: at 0 the record is applied to `parent` itself as the scene
// root, so a caller inserting an ordinary node must pass at least 1.
void readNodeRecord(CVelkDeserializer& in, scene::ISceneNode* parent, scene::ISceneManager* smgr, u32 depth)
{
    in.readChunkBody([&] { describeNodeRecord(in, nullptr, parent, smgr, depth); });
}

void writeNode(CVelkSerializer& out, scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // Tested before the chunk is opened, so a node left out leaves no empty chunk in the output.
    if (!node || node->isDebugObject())
        return;
    out.beginChunk(VCID_NODE_RECORD);
    describeNodeRecord(out, node, nullptr, smgr, node->getParent() ? 1 : 0);
    out.endChunk();
}

} // namespace velk
