/*
 * Evaluates a smooth curve through a list of control points and draws it when debug data is
 * visible. A parameter selects a span and a position within it; the two ends of the span and their
 * outer neighbours then give the point. Points are stored in the node's own coordinates, and
 * getPathPoint and getPointOnPath apply AbsoluteTransformation last, so their world results are as
 * current as that matrix. Changes to the point list are followed by updateBox, except in clone and
 * describe, which carry the box along with the points.
 */
#include "velklib/nodes/CVelkPathSceneNode.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
// Curve pieces drawn between two control points when debug data is shown.
const u32 DEBUG_STEPS_PER_SPAN = 16;
} // namespace

CVelkPathSceneNode::CVelkPathSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                       const core::vector3df& position)
    : scene::ISceneNode(parent, mgr, id, position)
{
    // A new node starts as an arch of three points, which gives a box from (0, 0, 0) to (20, 5,
    // 5).
    m_points.push_back(core::vector3df(0, 0, 0));
    m_points.push_back(core::vector3df(10, 5, 5));
    m_points.push_back(core::vector3df(20, 0, 0));
    updateBox();
}

void CVelkPathSceneNode::setControlPoints(const core::array<core::vector3df>& points)
{
    m_points = points;
    updateBox();
}

void CVelkPathSceneNode::updateBox()
{
    // An empty list has no first point to start the box from, so a cube of edge 2 around the
    // origin stands in.
    if (m_points.empty())
    {
        m_box = core::aabbox3df(-1, -1, -1, 1, 1, 1);
        return;
    }
    m_box.reset(m_points[0]);
    for (u32 i = 1; i < m_points.size(); ++i)
        m_box.addInternalPoint(m_points[i]);
}

core::vector3df CVelkPathSceneNode::getPathPoint(s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_points.size())
        return core::vector3df(0, 0, 0);
    // A copy, because transformVect changes its argument and the stored point has to stay local.
    core::vector3df point = m_points[static_cast<u32>(index)];
    AbsoluteTransformation.transformVect(point);
    return point;
}

core::vector3df CVelkPathSceneNode::getPointOnPath(f32 parameter, bool local) const
{
    const s32 n = static_cast<s32>(m_points.size());
    if (n < 2)
        return core::vector3df(0, 0, 0);

    f64 s;
    if (m_closed)
    {
        // A closed path repeats every n spans; reducing the position first keeps any parameter, however
        // large, inside the integer range.
        s = std::isfinite(parameter) ? std::fmod(static_cast<f64>(n) * parameter, static_cast<f64>(n)) : 0.0;
        // fmod keeps the sign of its first argument: three points and -0.25 yield -0.75, which
        // becomes 2.25, a quarter into the closing span.
        if (s < 0)
            s += n;
    }
    else
    {
        // An open path has one span fewer than it has points: three points and 0.75 give 1.5, the
        // middle of the second span.
        s = static_cast<f64>(n - 1) * core::clamp(parameter, 0.0f, 1.0f);
    }
    const f64 whole = std::floor(s);
    const s32 i = static_cast<s32>(whole);
    const f32 u = static_cast<f32>(s - whole);

    // One correction by n is enough, since index runs from -1 to n + 1 and n is at least 2. On an
    // open path an end point stands in for its missing neighbour.
    const auto fix = [&](s32 index)
    {
        if (m_closed)
            return index < 0 ? index + n : (index >= n ? index - n : index);
        return core::clamp(index, 0, n - 1);
    };
    // Adding n to a tiny negative s can round to n itself; the remainder turns that into the first
    // point.
    const s32 b = i % n;
    const core::vector3df& pa = m_points[static_cast<u32>(fix(b - 1))];
    const core::vector3df& pb = m_points[static_cast<u32>(fix(b))];
    const core::vector3df& pc = m_points[static_cast<u32>(fix(b + 1))];
    const core::vector3df& pd = m_points[static_cast<u32>(fix(b + 2))];

    const f32 u2 = u * u, u3 = u2 * u;
    // At u = 0 only h1 is non-zero and at u = 1 only h2, so the curve meets its control points
    // exactly. With the constructor's points, an open path, tightness 0.5 and parameter 0.75, h1
    // and h2 are 0.5, h3 is 0.125 and h4 is -0.125, which gives (15.625, 2.8125, 2.8125) in local
    // coordinates.
    const f32 h1 = 2 * u3 - 3 * u2 + 1;
    const f32 h2 = 3 * u2 - 2 * u3;
    const f32 h3 = u3 - 2 * u2 + u;
    const f32 h4 = u3 - u2;
    const core::vector3df t1 = (pc - pa) * m_tightness;
    const core::vector3df t2 = (pd - pb) * m_tightness;

    core::vector3df point = pb * h1 + pc * h2 + t1 * h3 + t2 * h4;
    if (!local)
        AbsoluteTransformation.transformVect(point);
    return point;
}

void CVelkPathSceneNode::OnRegisterSceneNode()
{
    if (IsVisible && DebugDataVisible != 0)
        SceneManager->registerNodeForRendering(this);
    ISceneNode::OnRegisterSceneNode();
}

void CVelkPathSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver || DebugDataVisible == 0)
        return;

    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);

    const video::SColor pointColor(255, 255, 200, 0);
    const video::SColor curveColor(255, 0, 200, 255);
    for (u32 i = 0; i < m_points.size(); ++i)
        driver->draw3DBox(
            core::aabbox3df(m_points[i] - core::vector3df(0.5f), m_points[i] + core::vector3df(0.5f)),
            pointColor);

    if (m_points.size() < 2)
        return;
    // Closing the path adds the span from the last point to the first: three points make 48 steps
    // when closed and 32 when open.
    const u32 spans = m_closed ? m_points.size() : m_points.size() - 1;
    const u32 steps = spans * DEBUG_STEPS_PER_SPAN;
    // Local points, because the world transform set above already places the curve; world points
    // would be transformed twice.
    core::vector3df previous = getPointOnPath(0, true);
    for (u32 k = 1; k <= steps; ++k)
    {
        const core::vector3df next = getPointOnPath(static_cast<f32>(k) / steps, true);
        driver->draw3DLine(previous, next, curveColor);
        previous = next;
    }
}

scene::ISceneNode* CVelkPathSceneNode::clone(scene::ISceneNode* newParent, scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkPathSceneNode* node = new CVelkPathSceneNode(newParent, newManager, ID, RelativeTranslation);
    node->cloneMembers(this, newManager);
    node->m_tightness = m_tightness;
    node->m_closed = m_closed;
    node->m_points = m_points;
    node->m_box = m_box;

    // The parent holds its own reference, so the creation reference is released. Without a parent
    // it passes to the caller.
    if (newParent)
        node->drop();
    return node;
}

void CVelkPathSceneNode::serializeAttributes(io::IAttributes* out,
                                             io::SAttributeReadWriteOptions* options) const
{
    if (!out || usesEngineAttributeSet(options))
        return;
    serializeCommonAttributes(this, out, options);
    // The control points are not among the attributes; describe carries them.
    out->addBool("IsClosedCircle", m_closed);
    out->addFloat("Tightness", m_tightness);
}

void CVelkPathSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in || usesEngineAttributeSet(options))
        return;
    deserializeCommonAttributes(this, in, options);
    // An absent attribute reads as false or 0 and replaces the value the member had.
    m_closed = in->getAttributeAsBool("IsClosedCircle");
    m_tightness = in->getAttributeAsFloat("Tightness");
}

void CVelkPathSceneNode::describe(CVelkArchive& ar)
{
    // The box is a field of its own, so reading takes it as stored and does not call updateBox.
    ar.io("box", m_box);
    ar.io("tightness", m_tightness);
    ar.io("closed", m_closed);
    ar.ioReserved("reserved");
    ar.ioVector3List("points", m_points);
}

} // namespace velk
