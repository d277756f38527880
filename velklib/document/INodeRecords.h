#pragma once

#include <irrlicht.h>

#include <vector>

namespace velk
{

class CVelkArchive;
class CVelkHotspotNode;
class CVelkMeshSceneNode;

// What reading and writing a scene needs from the node classes. The node library sits above the
// document (its records are written with the document's archive), so scenes reach the nodes only
// through this interface, whose one implementation the node library registers when it is linked.
class INodeRecords
{
public:
    virtual ~INodeRecords() = default;

    // The content of a scene graph chunk: the scene root's record (depth 0) and, nested in it, the
    // scene's nodes. Reads into or writes from the scene manager's root node.
    virtual void describeSceneGraph(CVelkArchive& ar, irr::scene::ISceneManager* smgr) const = 0;

    // A new static mesh node showing `mesh` under the root of `smgr`, with id -1; the caller owns the
    // creating reference.
    virtual CVelkMeshSceneNode* addPanoramaCube(irr::scene::ISceneManager* smgr,
                                                irr::scene::SMesh* mesh) const = 0;

    // The first static mesh node of `smgr` (null when there is none) and every hotspot, in the scene
    // manager's order, each with a reference of the caller's.
    virtual void grabPanoramaNodes(irr::scene::ISceneManager* smgr, CVelkMeshSceneNode*& cube,
                                   std::vector<CVelkHotspotNode*>& hotspots) const = 0;
    // Gives back references that addPanoramaCube or grabPanoramaNodes handed out; null is allowed.
    virtual void dropPanoramaNodes(CVelkMeshSceneNode* cube,
                                   const std::vector<CVelkHotspotNode*>& hotspots) const = 0;
};

// Called once by the node library as the program starts.
void registerNodeRecords(const INodeRecords* records);

// The registered node records. A program that reads or writes scenes without the node library is
// built wrong: it stops here with a message rather than losing every node.
const INodeRecords& nodeRecords();

} // namespace velk
