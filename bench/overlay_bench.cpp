// What overlays cost. First the time to draw one font (glyph sheet, BMP, loading it as a font) against
// finding it again in the cache. Then the time of a frame of a small 3D scene with 50 overlays with
// text against the same frame without them, drawn in turns by the software renderer (or the null
// driver when no display is at hand). Prints the times and their ratios.
//
// usage: overlay_bench [FRAMES]

#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelkWin32FontManager.h"

#include <irrlicht.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace irr;

namespace
{
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Mean seconds per frame for one scene. Both scenes go through the same calls, drawOverlays
// included, so the bare call is counted in both times. The caller must pass at least 1 frame,
// since the total is divided by it.
double frame(IrrlichtDevice* device, scene::ISceneManager* smgr, int frames)
{
    video::IVideoDriver* driver = device->getVideoDriver();
    const double start = now();
    for (int i = 0; i < frames; ++i)
    {
        driver->beginScene(true, true, video::SColor(0xFF102030));
        smgr->drawAll();
        velk::drawOverlays(smgr);
        driver->endScene();
    }
    return (now() - start) / frames;
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, so both "abc" and "-5" end up as 1 frame, which
    // keeps the division in frame valid.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_BURNINGSVIDEO;
    parameters.WindowSize = core::dimension2du(640, 480);
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    if (!device)
    {
        parameters.DriverType = video::EDT_NULL;
        device = createDeviceEx(parameters);
    }
    if (!device)
        return 1;
    std::printf("driver: %s\n", parameters.DriverType == video::EDT_NULL ? "null" : "Burning's Video");

    gui::IGUIEnvironment* gui = device->getGUIEnvironment();
    velk::CVelkWin32FontManager fonts(device->getVideoDriver(), gui);
    // Five different sizes give five different descriptions, so no pass asks for a font that an
    // earlier pass made. Size 10 must stay among them, because the lookups below ask for it again.
    const int sizes[] = {9, 10, 11, 12, 14};
    double rasterise = 0;
    for (int size : sizes)
    {
        const std::string description =
            "#fnt_" + std::to_string(size) + ";Default;DejaVu Sans;Normal;Normal;False";
        // Started after the description is built, so the string work stays out of the time.
        const double start = now();
        if (!fonts.getOrCreateFont(description.c_str()))
            return 1;
        rasterise += now() - start;
    }
    rasterise /= std::size(sizes);
    // One lookup is too short to time by itself, so the mean over 10000 is taken.
    const int lookups = 10000;
    const double lookupStart = now();
    for (int i = 0; i < lookups; ++i)
        fonts.getOrCreateFont("#fnt_10;Default;DejaVu Sans;Normal;Normal;False");
    const double lookup = (now() - lookupStart) / lookups;
    std::printf("one font drawn: %.2f ms; found in the cache: %.4f ms; ratio %.0f\n", rasterise * 1e3,
                lookup * 1e3, rasterise / lookup);

    // Builds the same camera and 20 cubes either way, so the overlays are the only difference
    // between the two scenes. The new manager comes back with a reference that main drops at the
    // end.
    auto makeScene = [&](bool withOverlays)
    {
        scene::ISceneManager* smgr = device->getSceneManager()->createNewSceneManager(false);
        smgr->addCameraSceneNode(nullptr, core::vector3df(0, 30, -60), core::vector3df(0, 0, 0));
        for (int i = 0; i < 20; ++i)
        {
            // Five columns by four rows: cube 7 has 7 % 5 = 2 and 7 / 5 = 1, so it stands at X = 2
            // * 15 - 30 = 0 and Z = 15.
            scene::ISceneNode* cube = smgr->addCubeSceneNode(
                10, nullptr, -1,
                core::vector3df(static_cast<f32>(i % 5) * 15 - 30, 0, static_cast<f32>(i / 5) * 15));
            cube->setMaterialFlag(video::EMF_LIGHTING, false);
        }
        if (!withOverlays)
            return smgr;
        for (int i = 0; i < 50; ++i)
        {
            velk::CVelk2DOverlayNode* overlay =
                new velk::CVelk2DOverlayNode(smgr->getRootSceneNode(), smgr, -1, gui, nullptr);
            overlay->pixelMode = true;
            overlay->pixelRect = core::recti((i % 5) * 128, (i / 5) * 48, 120, 40);
            overlay->drawText = true;
            overlay->setText(("Overlay number " + std::to_string(i)).c_str());
            overlay->fontDescription = "#fnt_10;Default;DejaVu Sans;Normal;Normal;False";
            overlay->remakeFont();
            // Gives up the reference from new; the node lives on as a child of the root node.
            overlay->drop();
        }
        return smgr;
    };
    scene::ISceneManager* plain = makeScene(false);
    scene::ISceneManager* withOverlays = makeScene(true);
    double plainTime = 0, overlayTime = 0;
    for (int round = 0; round < 5; ++round)
    {
        // The two scenes take turns at going first.
        if (round % 2 == 0)
        {
            plainTime += frame(device, plain, frames);
            overlayTime += frame(device, withOverlays, frames);
        }
        else
        {
            overlayTime += frame(device, withOverlays, frames);
            plainTime += frame(device, plain, frames);
        }
    }
    // Each total holds five per-frame means, hence the / 5; in the ratio it cancels out.
    std::printf("frame without overlays: %.3f ms; with 50 text overlays: %.3f ms; ratio %.2f\n",
                plainTime / 5 * 1e3, overlayTime / 5 * 1e3, overlayTime / plainTime);
    // Takes the manager's pointer, so it has to run before the drop that ends the manager's life.
    velk::removeSceneManagerData(withOverlays);
    plain->drop();
    withOverlays->drop();
    device->drop();
    return 0;
}
