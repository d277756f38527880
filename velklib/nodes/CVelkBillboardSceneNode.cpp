/*
 * Draws a rectangle that faces the active camera by rebuilding its four corners in world space on
 * each render. The setters, the attribute reader and the archive pass fill the stored size, flags
 * and corner colours; render combines the size and the vertical flag with the camera's position,
 * target and up vector and writes positions and normals into the same vertices. The corners run
 * bottom right, top right, top left, bottom left, and colours, texture coordinates and indices all
 * rely on that order. The box comes from setSize or the archive, not from render.
 */
#include "velklib/nodes/CVelkBillboardSceneNode.h"

using namespace irr;

namespace velk
{
namespace
{
// Both triangles share the diagonal from corner 0 to corner 2. The order within each sets its
// winding, which backface culling depends on.
const u16 INDICES[6] = {0, 2, 1, 0, 3, 2};

// Bits of the byte that describe() archives, so changing a value changes the meaning of data
// already written.
enum EBillboardFlags : u8
{
    BF_OCCLUDES_LIGHT = 1,
    BF_VERTICAL = 2,
};
} // namespace

CVelkBillboardSceneNode::CVelkBillboardSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                                 const core::vector3df& position,
                                                 const core::dimension2df& size, video::SColor colorTop,
                                                 video::SColor colorBottom)
    : scene::IBillboardSceneNode(parent, mgr, id, position)
{
    setSize(size);
    m_vertices[0].TCoords.set(1, 1);
    m_vertices[1].TCoords.set(1, 0);
    m_vertices[2].TCoords.set(0, 0);
    m_vertices[3].TCoords.set(0, 1);
    setColor(colorTop, colorBottom);
}

void CVelkBillboardSceneNode::setSize(const core::dimension2df& size)
{
    m_size = size;
    // The comparison has a tolerance, so a size very close to zero becomes 1 as well.
    if (core::equals(m_size.Width, 0.0f))
        m_size.Width = 1.0f;
    if (core::equals(m_size.Height, 0.0f))
        m_size.Height = 1.0f;

    // The box depends on m_vertical at the time of the call, so the flag has to be set before the
    // size. A 6 by 3 vertical billboard gets half extents of 2, 1 and 2.
    if (m_vertical)
    {
        const f32 w = size.Width / 3, h = size.Height / 3;
        m_box = core::aabbox3df(-w, -h, -w, w, h, w);
    }
    else
    {
        // A cube, since this kind can tilt in any direction: 6 by 3 gives (6 + 3) / 6 = 1.5 on
        // each side of the centre.
        const f32 half = (size.Width + size.Height) / 6;
        m_box = core::aabbox3df(-half, -half, -half, half, half, half);
    }
}

void CVelkBillboardSceneNode::setSize(f32 height, f32 bottomEdgeWidth, f32)
{
    // The argument order turns round here: height comes first in this overload, width first in the
    // dimension.
    setSize(core::dimension2df(bottomEdgeWidth, height));
}

void CVelkBillboardSceneNode::getSize(f32& height, f32& bottomEdgeWidth, f32& topEdgeWidth) const
{
    height = m_size.Height;
    bottomEdgeWidth = m_size.Width;
    topEdgeWidth = m_size.Width;
}

void CVelkBillboardSceneNode::setColor(const video::SColor& overallColor)
{
    for (video::S3DVertex& vertex : m_vertices)
        vertex.Color = overallColor;
}

void CVelkBillboardSceneNode::setColor(const video::SColor& topColor, const video::SColor& bottomColor)
{
    // Corners 0 and 3 form the bottom edge, 1 and 2 the top; the driver blends between them.
    m_vertices[0].Color = bottomColor;
    m_vertices[1].Color = topColor;
    m_vertices[2].Color = topColor;
    m_vertices[3].Color = bottomColor;
}

void CVelkBillboardSceneNode::getColor(video::SColor& topColor, video::SColor& bottomColor) const
{
    topColor = m_vertices[1].Color;
    bottomColor = m_vertices[0].Color;
}

void CVelkBillboardSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this);
    ISceneNode::OnRegisterSceneNode();
}

void CVelkBillboardSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    scene::ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    if (!driver || !camera)
        return;

    const core::vector3df pos = getAbsolutePosition();
    const core::vector3df campos = camera->getAbsolutePosition();
    // The camera's viewing direction, not the line from the camera to this node, so billboards in
    // one view lie parallel to each other.
    core::vector3df view = camera->getTarget() - campos;
    view.normalize();
    const core::vector3df up = camera->getUpVector();

    core::vector3df horizontal = up.crossProduct(view);
    // The cross product vanishes when the camera looks along its up vector. Swapping x and y then
    // gives a usable side: up (0, 1, 0) becomes (1, 0, 0).
    if (horizontal.getLength() == 0)
        horizontal.set(up.Y, up.X, up.Z);
    horizontal.normalize();
    horizontal *= 0.5f * m_size.Width;

    core::vector3df vertical;
    if (m_vertical)
        vertical.set(0, -0.5f * m_size.Height, 0);
    else
    {
        // This points down on the screen: with up (0, 1, 0) and view (0, 0, 1), horizontal is (1,
        // 0, 0) and the product is (0, -1, 0). The vertical branch uses a negative y to match,
        // which keeps corner 0 at the bottom.
        vertical = horizontal.crossProduct(view);
        vertical.normalize();
        vertical *= 0.5f * m_size.Height;
    }

    for (video::S3DVertex& vertex : m_vertices)
        vertex.Normal = -view;
    m_vertices[0].Pos = pos + horizontal + vertical;
    m_vertices[1].Pos = pos + horizontal - vertical;
    m_vertices[2].Pos = pos - horizontal - vertical;
    m_vertices[3].Pos = pos - horizontal + vertical;

    // The corners already contain the absolute position, so the node's own transformation would
    // move them twice.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    driver->setMaterial(m_material);
    driver->drawIndexedTriangleList(m_vertices, 4, INDICES, 2);
}

scene::ISceneNode* CVelkBillboardSceneNode::clone(scene::ISceneNode* newParent,
                                                  scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkBillboardSceneNode* node =
        new CVelkBillboardSceneNode(newParent, newManager, ID, RelativeTranslation, m_size);
    node->cloneMembers(this, newManager);
    node->m_material = m_material;
    node->m_occludesLight = m_occludesLight;
    node->m_vertical = m_vertical;

    // The parent holds its own reference once the node is attached, so the one from new is given
    // up. Without a parent the caller keeps that reference and must drop it.
    if (newParent)
        node->drop();
    return node;
}

void CVelkBillboardSceneNode::serializeAttributes(io::IAttributes* out,
                                                  io::SAttributeReadWriteOptions* options) const
{
    if (!out)
        return;
    serializeCommonAttributes(this, out, options);
    out->addFloat("Width", m_size.Width);
    out->addFloat("Height", m_size.Height);
    if (usesEngineAttributeSet(options))
    {
        out->addColor("Shade_Top", m_vertices[1].Color);
        out->addColor("Shade_Down", m_vertices[0].Color);
        return;
    }
    out->addBool("OccludesLight", m_occludesLight);
    out->addBool("IsVertical", m_vertical);
}

void CVelkBillboardSceneNode::deserializeAttributes(io::IAttributes* in,
                                                    io::SAttributeReadWriteOptions* options)
{
    if (!in)
        return;
    deserializeCommonAttributes(this, in, options);
    const f32 width = in->getAttributeAsFloat("Width");
    const f32 height = in->getAttributeAsFloat("Height");
    if (usesEngineAttributeSet(options))
    {
        // The engine's set carries the size as it is, without a new box.
        m_size.set(width, height);
        m_vertices[1].Color = in->getAttributeAsColor("Shade_Top");
        m_vertices[0].Color = in->getAttributeAsColor("Shade_Down");
        return;
    }
    // Both flags are read before setSize, which picks the shape of the box by m_vertical.
    m_occludesLight = in->getAttributeAsBool("OccludesLight");
    m_vertical = in->getAttributeAsBool("IsVertical");
    setSize(core::dimension2df(width, height));
}

void CVelkBillboardSceneNode::describe(CVelkArchive& ar)
{
    ar.io("box", m_box);
    ar.io("width", m_size.Width);
    ar.io("height", m_size.Height);
    // Packing before the call and unpacking after it lets the same lines serve writing and
    // reading. Both flags set give 1 | 2 = 3; other bits in a byte that was read are ignored.
    u8 flags = (m_occludesLight ? BF_OCCLUDES_LIGHT : 0) | (m_vertical ? BF_VERTICAL : 0);
    ar.io("flags", flags);
    m_occludesLight = (flags & BF_OCCLUDES_LIGHT) != 0;
    m_vertical = (flags & BF_VERTICAL) != 0;
}

} // namespace velk
