/*
 * Handles a reference that is either the node an action runs on or a node id, with -1 for none.
 * The current flag wins over the id in both resolve() and the exported text. Properties show a
 * node's name, so import can only confirm the id already held or take a new one as a number.
 */
#include "velklib/actions/IZQAction.h"

#include <cstdlib>

using namespace irr;

namespace velk
{
namespace
{
const char* const CURRENT_NODE_ENTRY = "[the current scene node]";
} // namespace

scene::ISceneNode* SNodeReference::resolve(scene::ISceneNode* currentNode, scene::ISceneManager* smgr) const
{
    if (!currentNode || !smgr)
        return nullptr;
    if (current)
        return currentNode;
    // -1 means no node, so it is not looked up.
    if (id == -1)
        return nullptr;
    return smgr->getSceneNodeFromId(id);
}

void SNodeReference::describe(CVelkArchive& ar, const char* idName, const char* currentName)
{
    ar.ioNodeReference(idName, id);
    ar.io(currentName, current);
}

void SNodeReference::exportAttribute(io::IAttributes* out, const char* label, scene::ISceneManager* smgr,
                                     bool offerCurrent) const
{
    scene::ISceneNode* node = (smgr && id != -1) ? smgr->getSceneNodeFromId(id) : nullptr;
    core::array<const c8*> literals;
    literals.push_back("");
    literals.push_back("<select>");
    if (offerCurrent)
        literals.push_back(CURRENT_NODE_ENTRY);
    if (node)
        literals.push_back(node->getName());
    literals.push_back(nullptr);
    // Falls back to the empty first entry when nothing is chosen or the id finds no node.
    const c8* selected = literals[0];
    if (offerCurrent && current)
        selected = CURRENT_NODE_ENTRY;
    else if (node)
        selected = node->getName();
    out->addEnum(label, selected, literals.const_pointer());
}

void SNodeReference::importAttribute(io::IAttributes* in, const char* label, scene::ISceneManager* smgr,
                                     bool offerCurrent)
{
    const core::stringc text = in->getAttributeAsString(label);
    const long number = std::strtol(text.c_str(), nullptr, 10);
    // Takes leading digits of 10 or more as an id, so "25" selects node 25; larger values stop at
    // the s32 maximum.
    if (number >= 10)
    {
        id = static_cast<s32>(number > 0x7fffffffL ? 0x7fffffffL : number);
        current = false;
        return;
    }
    // The name is compared with the referenced node only, not searched for in the scene. Other
    // text clears the id.
    scene::ISceneNode* node = (smgr && id != -1) ? smgr->getSceneNodeFromId(id) : nullptr;
    if (node && text == node->getName())
        return;
    id = -1;
    current = offerCurrent && text == CURRENT_NODE_ENTRY;
}

} // namespace velk
