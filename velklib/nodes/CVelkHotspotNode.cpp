/*
 * Draws an image where a node's 3D position falls on the screen, and moves its size, caption and
 * click settings to and from attributes and archives. A visible node registers for the transparent
 * pass; render then asks getScreenRectangle, which finds the centre with projectToScreen and the
 * extent with fitToScreen. OFF_SCREEN travels through these steps as the sign that there is
 * nothing to draw. The click settings are only stored here, not acted on.
 */
#include "velklib/nodes/CVelkHotspotNode.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
// Sub-chunks of the hotspot payload and of its info record.
enum EHotspotChunkId : u16
{
    HCID_INFO = 3,
    HCID_GOTO_SCENE = 4,
    HCID_OPEN_WEBSITE = 5,
    HCID_EXECUTE_SCRIPT = 6,
};

// Keeps a projected coordinate inside the integer range however close the point is to the camera's
// plane; anything this far out is off the screen either way.
s32 toPixel(f64 value)
{
    // Casting a floating-point value outside the range of s32 is undefined, so the clamp comes
    // first. The limit also leaves room for later sums: a centre at 1000000000 plus the largest
    // half extent, 500000000, still fits below 2147483647.
    return static_cast<s32>(core::clamp(value, -1.0e9, 1.0e9));
}
} // namespace

const core::vector2di CVelkHotspotNode::OFF_SCREEN(-10000, -10000);

CVelkHotspotNode::CVelkHotspotNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                   const core::vector3df& position)
    : scene::ISceneNode(parent, mgr, id, position)
{
}

CVelkHotspotNode::~CVelkHotspotNode()
{
    if (m_image)
        m_image->drop();
}

void CVelkHotspotNode::setImage(video::ITexture* image)
{
    // Grabbing the new image before dropping the old one keeps it alive when the same image is
    // passed again. Null releases the current image and leaves the node without one.
    if (image)
        image->grab();
    if (m_image)
        m_image->drop();
    m_image = image;
}

void CVelkHotspotNode::setOpenWebsite(bool open, const core::stringc& website, const core::stringc& target)
{
    m_openWebsite = open;
    m_website = website;
    m_target = target;
}

void CVelkHotspotNode::setExecuteScript(bool execute, const core::stringc& script)
{
    m_executeScript = execute;
    m_script = script;
}

void CVelkHotspotNode::setGotoScene(bool go, const core::stringc& sceneName)
{
    m_gotoScene = go;
    m_sceneName = sceneName;
}

void CVelkHotspotNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_TRANSPARENT);
    ISceneNode::OnRegisterSceneNode();
}

core::vector2di CVelkHotspotNode::projectToScreen(const core::vector3df& point,
                                                  scene::ICameraSceneNode* camera) const
{
    if (!camera && SceneManager)
        camera = SceneManager->getActiveCamera();
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!camera || !driver)
        return OFF_SCREEN;
    const core::dimension2du screen = driver->getScreenSize();
    const core::recti viewport = driver->getViewPort();
    if (viewport.getWidth() <= 0 || viewport.getHeight() <= 0)
        return OFF_SCREEN;

    // The view matrix acts on the point first and the projection second, leaving clip coordinates
    // in p. A negative p[3] puts the point behind the camera.
    core::matrix4 transform = camera->getProjectionMatrix();
    transform *= camera->getViewMatrix();
    f32 p[4] = {point.X, point.Y, point.Z, 1.0f};
    transform.multiplyWith1x4Matrix(p);
    if (p[3] < 0)
        return OFF_SCREEN;

    // Half the screen size, reached through half the viewport in whole pixels. A screen and
    // viewport both 801 wide give 1 * 400 = 400; a 1600 wide screen with an 800 wide viewport
    // gives 2 * 400 = 800.
    const f64 hw =
        std::trunc(static_cast<f64>(screen.Width) / viewport.getWidth() * (viewport.getWidth() / 2));
    const f64 hh =
        std::trunc(static_cast<f64>(screen.Height) / viewport.getHeight() * (viewport.getHeight() / 2));
    // A point exactly on the camera's plane has p[3] equal to 0 and is divided by 1 instead.
    // Adding 0.5 before floor rounds to the nearest pixel, and Y is subtracted because screen rows
    // count downwards. With hw 400, p[0] 1 and p[3] 4, X becomes 400 + 100 = 500.
    const f64 zd = p[3] == 0 ? 1.0 : 1.0 / p[3];
    return core::vector2di(toPixel(hw + std::floor(hw * p[0] * zd + 0.5)),
                           toPixel(hh - std::floor(hh * p[1] * zd + 0.5)));
}

bool CVelkHotspotNode::getScreenRectangle(core::recti& rectangle) const
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!m_image || !driver)
        return false;
    const core::vector2di centre = projectToScreen(getAbsolutePosition());
    if (centre == OFF_SCREEN)
        return false;
    rectangle = fitToScreen(centre, m_width, m_height, driver->getScreenSize(), driver->getViewPort());
    return true;
}

core::recti CVelkHotspotNode::fitToScreen(const core::vector2di& centre, s32 width, s32 height,
                                          const core::dimension2du& screen, const core::recti& viewport)
{
    if (viewport.getWidth() <= 0 || viewport.getHeight() <= 0)
        return core::recti(centre, centre);
    const f64 horizontal = static_cast<f64>(screen.Width) / viewport.getWidth();
    const f64 vertical = static_cast<f64>(screen.Height) / viewport.getHeight();
    // The scaled size is cut to whole pixels before halving, so the rectangle's sides are even. A
    // width of 33 at scale 1 gives ew = 16 and a rectangle 32 wide; at scale 2 it becomes 66, ew
    // is 33 and the full 66 is kept.
    const s32 ew = toPixel(std::trunc(width * horizontal)) / 2;
    const s32 eh = toPixel(std::trunc(height * vertical)) / 2;
    return core::recti(centre.X - ew, centre.Y - eh, centre.X + ew, centre.Y + eh);
}

void CVelkHotspotNode::render()
{
    core::recti destination;
    if (!getScreenRectangle(destination))
        return;
    // Success above means the image, scene manager and driver all exist. The whole image is
    // stretched into the destination, and the final true makes its alpha channel count.
    const core::dimension2du size = m_image->getOriginalSize();
    SceneManager->getVideoDriver()->draw2DImage(
        m_image, destination, core::recti(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
        nullptr, nullptr, true);
}

void CVelkHotspotNode::serializeAttributes(io::IAttributes* out,
                                           io::SAttributeReadWriteOptions* options) const
{
    if (!out || usesEngineAttributeSet(options))
        return;
    serializeCommonAttributes(this, out, options);
    out->addInt("Width (pixels)", m_width);
    out->addInt("Height (pixels)", m_height);
    out->addString("Caption", m_caption.c_str());
    out->addTexture("Image", m_image);
    out->addBool("OnClick open website", m_openWebsite);
    // The details go out only while their setting is on. deserializeAttributes follows the same
    // rule, so a setting read as off leaves the strings already in the node untouched.
    if (m_openWebsite)
    {
        out->addString("Website", m_website.c_str());
        out->addString("Target", m_target.c_str());
    }
    out->addBool("OnClick goto scene", m_gotoScene);
    if (m_gotoScene)
        out->addString("Scene", m_sceneName.c_str());
    out->addBool("OnClick execute JScript", m_executeScript);
    if (m_executeScript)
        out->addString("JScript", m_script.c_str());
}

void CVelkHotspotNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in || usesEngineAttributeSet(options))
        return;
    deserializeCommonAttributes(this, in, options);
    m_width = in->getAttributeAsInt("Width (pixels)");
    m_height = in->getAttributeAsInt("Height (pixels)");
    m_caption = in->getAttributeAsString("Caption");
    setImage(in->getAttributeAsTexture("Image"));
    m_openWebsite = in->getAttributeAsBool("OnClick open website");
    m_executeScript = in->getAttributeAsBool("OnClick execute JScript");
    m_gotoScene = in->getAttributeAsBool("OnClick goto scene");
    if (m_openWebsite)
    {
        m_website = in->getAttributeAsString("Website");
        m_target = in->getAttributeAsString("Target");
    }
    if (m_executeScript)
        m_script = in->getAttributeAsString("JScript");
    if (m_gotoScene)
        m_sceneName = in->getAttributeAsString("Scene");
}

void CVelkHotspotNode::describe(CVelkArchive& ar)
{
    ar.io("box", m_box);
    ar.io("width", m_width);
    ar.io("height", m_height);
    ar.ioChunks({{HCID_INFO, "info", false, 1, [this](CVelkArchive& a, u32) { describeInfo(a); }}});
}

void CVelkHotspotNode::describeInfo(CVelkArchive& ar)
{
    ar.io("caption", m_caption);
    // The archive works on a local pointer so that m_image changes only through setImage, which
    // keeps the reference counts balanced.
    video::ITexture* image = m_image;
    ar.ioTexture("image", image);
    if (ar.isReading())
        setImage(image);
    ar.io("position", m_positionPair);
    ar.io("number", m_number);
    ar.io("text", m_text);
    ar.io("flag", m_flag);

    // Each click setting is on exactly when its chunk is there.
    if (ar.isReading())
    {
        // Clearing the flags first lets a setting whose callback does not run end up off, even if
        // it was on before. The strings are not cleared.
        m_executeScript = false;
        m_gotoScene = false;
        m_openWebsite = false;
    }
    ar.ioChunks({
        {HCID_EXECUTE_SCRIPT, "executeScript", false, m_executeScript ? 1u : 0u,
         [this](CVelkArchive& a, u32)
         {
             a.io("text", m_script);
             m_executeScript = true;
         },
         true},
        {HCID_GOTO_SCENE, "gotoScene", false, m_gotoScene ? 1u : 0u,
         [this](CVelkArchive& a, u32)
         {
             a.io("scene", m_sceneName);
             m_gotoScene = true;
         },
         true},
        {HCID_OPEN_WEBSITE, "openWebsite", false, m_openWebsite ? 1u : 0u,
         [this](CVelkArchive& a, u32)
         {
             a.io("url", m_website);
             a.io("target", m_target);
             m_openWebsite = true;
         },
         true},
    });
}

} // namespace velk
