/*
 * Shared helpers for triggers: event registration, action list ownership and running, attribute
 * import and export, and tree lookup. A single registry, shared by the whole program, holds the
 * nodes marked as new, stamped with one engine time. Marking and asking both compare that stamp
 * with the current time, so marks lapse without a call at the end of the frame.
 */
#include "velklib/behaviours/TriggerSupport.h"

#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/engine/SceneManagerData.h"

#include <unordered_set>

using namespace irr;

namespace velk
{

namespace
{
// The nodes marked in the frame of engine time `time`; those of earlier frames are forgotten (their
// addresses may have been reused meanwhile).
struct SNewNodes
{
    u32 time = 0;
    std::unordered_set<const scene::ISceneNode*> nodes;
};
SNewNodes& newNodes()
{
    static SNewNodes registry;
    return registry;
}
} // namespace

void markNewThisFrame(scene::ISceneNode* node)
{
    SNewNodes& registry = newNodes();
    const u32 now = engineTimeNow();
    // The first mark at a new engine time empties the set; later marks at that time add to it.
    if (registry.time != now)
    {
        registry.nodes.clear();
        registry.time = now;
    }
    registry.nodes.insert(node);
}

bool isNewThisFrame(const scene::ISceneNode* node)
{
    SNewNodes& registry = newNodes();
    if (registry.nodes.empty())
        return false;
    if (registry.time != engineTimeNow())
    {
        // Clearing here also lets later queries leave at the empty check above.
        registry.nodes.clear();
        return false;
    }
    // Only the top of a new subtree needs marking, because its descendants reach it through their
    // parents.
    for (; node; node = node->getParent())
    {
        if (registry.nodes.count(node))
            return true;
    }
    return false;
}

void CTriggerAttachment::attach(scene::ISceneNodeAnimator* owner, scene::ISceneNode* node)
{
    m_node = node;
    if (!m_smgr)
        return;
    // Going from one node to another changes only m_node; the registration stays as it is.
    if (node && !m_registered)
    {
        m_registered = true;
        registerEventReceiver(m_smgr, owner);
    }
    else if (!node && m_registered)
    {
        m_registered = false;
        // The last statement: unregistering may let the owner (and this attachment) go.
        unregisterEventReceiver(m_smgr, owner);
    }
}

void holdActionList(IVelkActionList*& slot, IVelkActionList* list)
{
    // Grabbed before the old list is dropped, so that passing the list already in the slot cannot
    // delete it.
    if (list)
        list->grab();
    if (slot)
        slot->drop();
    slot = list;
}

IVelkActionList* copyActionList(const IVelkActionList* list)
{
    return list ? list->cloneList() : nullptr;
}

void runActionList(IVelkActionList* list, scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    if (!list)
        return;
    // The trigger that owns the list may go while it runs.
    list->grab();
    list->run(node, smgr);
    list->drop();
}

void exportActionList(io::IAttributes* out, const char* name, IVelkActionList* list)
{
    out->addUserPointer(name, list);
}

void importActionList(io::IAttributes* in, const char* name, IVelkActionList*& slot)
{
    // The type is checked first because the pointer is cast below without any further test.
    if (!in->existsAttribute(name) || in->getAttributeType(name) != io::EAT_USER_POINTER)
        return;
    if (void* list = in->getAttributeAsUserPointer(name))
        holdActionList(slot, static_cast<IVelkActionList*>(list));
}

s32 importEnumIndex(io::IAttributes* in, const char* name, const char* const* names, s32 current)
{
    if (!in->existsAttribute(name))
        return current;
    const core::stringc text = in->getAttributeAsString(name);
    // The position in the table is the result, so the names must stand in the order of the
    // enumeration's values, counted from 0.
    for (s32 i = 0; names[i]; ++i)
    {
        if (text == names[i])
            return i;
    }
    return current;
}

bool treeContains(const scene::ISceneNode* root, const scene::ISceneNode* node)
{
    if (!root || !node)
        return false;
    if (root == node)
        return true;
    for (const scene::ISceneNode* child : root->getChildren())
    {
        if (treeContains(child, node))
            return true;
    }
    return false;
}

} // namespace velk
