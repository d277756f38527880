/*
 * Implements the scene node operations that other code reaches through the INodeRecords interface.
 * One constant object without state does the work, and a second static object registers its
 * address during static initialization, so linking this code in is enough. Nodes handed out by
 * grabPanoramaNodes carry an extra reference that dropPanoramaNodes gives back, so the two calls
 * belong together.
 */
#include "velklib/document/INodeRecords.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/NodeRecords.h"

using namespace irr;

// Named in the node library's link options, so that a program linking the library keeps this file
// and with it the registration below (a static library's unreferenced objects are left out).
extern "C" const int velk_node_records_linked = 1;

namespace velk
{
namespace
{

class CVelkNodeRecords : public INodeRecords
{
public:
    void describeSceneGraph(CVelkArchive& ar, scene::ISceneManager* smgr) const override
    {
        // The qualifier is needed: the bare name would find this method itself, which takes the
        // same arguments, and recurse without end.
        velk::describeSceneGraph(ar, smgr);
    }

    CVelkMeshSceneNode* addPanoramaCube(scene::ISceneManager* smgr, scene::SMesh* mesh) const override
    {
        // The creation reference is not dropped here, so it passes to the caller, beside the one
        // the root node holds.
        CVelkMeshSceneNode* node = new CVelkMeshSceneNode(nullptr, smgr->getRootSceneNode(), smgr, -1);
        node->setOwnedMesh(mesh);
        return node;
    }

    void grabPanoramaNodes(scene::ISceneManager* smgr, CVelkMeshSceneNode*& cube,
                           std::vector<CVelkHotspotNode*>& hotspots) const override
    {
        core::array<scene::ISceneNode*> found;
        smgr->getSceneNodesFromType(VNT_MESH, found);
        // Stops at the first match. The cube pointer must be null on entry, or the search is
        // skipped.
        for (u32 i = 0; i < found.size() && !cube; ++i)
        {
            cube = dynamic_cast<CVelkMeshSceneNode*>(found[i]);
            if (cube)
                cube->grab();
        }
        // getSceneNodesFromType appends to the array, so the mesh nodes have to go before the
        // second search.
        found.clear();
        smgr->getSceneNodesFromType(VNT_HOTSPOT, found);
        for (u32 i = 0; i < found.size(); ++i)
        {
            if (CVelkHotspotNode* hotspot = dynamic_cast<CVelkHotspotNode*>(found[i]))
            {
                hotspot->grab();
                hotspots.push_back(hotspot);
            }
        }
    }

    void dropPanoramaNodes(CVelkMeshSceneNode* cube,
                           const std::vector<CVelkHotspotNode*>& hotspots) const override
    {
        if (cube)
            cube->drop();
        for (CVelkHotspotNode* hotspot : hotspots)
            hotspot->drop();
    }
};

const CVelkNodeRecords productRecords;

// Defined after productRecords because objects of one source file are constructed in order of
// definition.
struct SRegistration
{
    SRegistration() { registerNodeRecords(&productRecords); }
} registration;

} // namespace
} // namespace velk
