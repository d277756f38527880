#pragma once

#include "velklib/document/CVelkScene.h"

#include <irrlicht.h>

#include <vector>

namespace velk
{

class CVelkHotspotNode;
class CVelkMeshSceneNode;

// A scene in which the viewer stands inside a textured cube and can only look around; hotspots pin
// small images to directions of the panorama. The cube is an ordinary static mesh node.
class CVelkPanoramaScene : public CVelkScene
{
public:
    // Half the edge of the cube that clear() makes.
    static constexpr irr::f32 CUBE_HALF_SIZE = 50.0f;

    using CVelkScene::CVelkScene;
    ~CVelkPanoramaScene() override;

    irr::s32 getType() const override { return VST_PANORAMA; }
    // Leaves the scene with nothing but a fresh cube of six faces, which becomes the panorama node.
    void clear() override;
    // Panorama scenes read everything whatever `nodesOnly` says.
    void describe(CVelkArchive& ar, bool nodesOnly) override;

    // The first static mesh node of the scene; null when the scene has none.
    CVelkMeshSceneNode* getPanoramaNode() const { return m_panoramaNode; }
    const std::vector<CVelkHotspotNode*>& getHotspots() const { return m_hotspots; }
    irr::video::ITexture* getPanoramaTexture() const { return m_panoramaTexture; }
    void setPanoramaTexture(irr::video::ITexture* texture);
    // The editing tool's stored options (chunks 1002 and 1005).
    irr::s32 getOptionPair(irr::u32 index) const { return m_optionPair[index & 1]; }
    void setOptionPair(irr::s32 first, irr::s32 second)
    {
        m_optionPair[0] = first;
        m_optionPair[1] = second;
    }
    void getOptionTriple(irr::s32& first, irr::s32& second, bool& flag) const
    {
        first = m_optionTriple1;
        second = m_optionTriple2;
        flag = m_optionTripleFlag;
    }
    void setOptionTriple(irr::s32 first, irr::s32 second, bool flag)
    {
        m_optionTriple1 = first;
        m_optionTriple2 = second;
        m_optionTripleFlag = flag;
    }

private:
    void releaseNodes();
    // Finds the panorama node and the hotspots in the scene that was just read.
    void collectNodes();

    // Options of the editing tool, kept so that a document survives a round trip.
    irr::s32 m_optionPair[2] = {32, 32};
    irr::s32 m_optionTriple1 = 1;
    irr::s32 m_optionTriple2 = 100;
    bool m_optionTripleFlag = true;

    CVelkMeshSceneNode* m_panoramaNode = nullptr;
    std::vector<CVelkHotspotNode*> m_hotspots;
    irr::video::ITexture* m_panoramaTexture = nullptr;
};

} // namespace velk
