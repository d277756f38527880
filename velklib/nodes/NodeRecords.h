#pragma once

#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace velk
{

class CVelkArchive;
class CVelkDeserializer;
class CVelkSerializer;

// Node trees deeper than this are not read further: the records below are skipped.
constexpr irr::u32 VELK_MAX_NODE_DEPTH = 256;

// The content of a scene graph chunk: the scene root's record (depth 0) and, nested in it, the
// scene's nodes. Reads into or writes from the scene manager's root node.
void describeSceneGraph(CVelkArchive& ar, irr::scene::ISceneManager* smgr);

// Reads one node record (the reader stands just after its chunk header) and creates the subtree it
// describes under `parent`.
void readNodeRecord(CVelkDeserializer& in, irr::scene::ISceneNode* parent, irr::scene::ISceneManager* smgr,
                    irr::u32 depth);

// Writes the record chunk of `node` and, recursively, of its children. Debug objects and their
// subtrees are left out.
void writeNode(CVelkSerializer& out, irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr);

// Whether `type` is the type code of one of the product's node classes (createProductNode makes it).
bool isProductNodeType(irr::u32 type);

// Creates the product node of `fields.type` under `parent` as the record reader does, with the
// creating reference (the caller drops it once the parent holds the node). Null for type codes that
// are not the product's.
irr::scene::ISceneNode* createProductNode(const SNodeRecordFields& fields, irr::scene::ISceneNode* parent,
                                          irr::scene::ISceneManager* smgr);

} // namespace velk
