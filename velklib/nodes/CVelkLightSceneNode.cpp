/*
 * Keeps the light description handed to the video driver in step with the node that carries it. At
 * each registration recalculateLight takes position and direction from the node's absolute
 * transformation, and render then adds the result to the driver. The type is held twice:
 * m_storedType keeps any number it is given, while m_light.Type changes only for known types. Code
 * that sets the type should therefore go through setStoredType, and code that sets the radius
 * through setRadius if the attenuation is to follow.
 */
#include "velklib/nodes/CVelkLightSceneNode.h"

using namespace irr;

namespace velk
{
namespace
{
// The order must match the engine's light types, since the type number is the index: 0 point, 1
// spot, 2 directional. The null ends the list.
const char* const LIGHT_TYPE_NAMES[] = {"Point", "Spot", "Directional", nullptr};

const core::aabbox3df DEFAULT_BOX(-10.0f / 3, -10.0f / 3, -10.0f / 3, 10.0f / 3, 10.0f / 3, 10.0f / 3);

void ioColor(CVelkArchive& ar, const char* name, video::SColorf& color)
{
    ar.ioGroup(name,
               [&](CVelkArchive& a)
               {
                   a.io("red", color.r);
                   a.io("green", color.g);
                   a.io("blue", color.b);
                   a.io("alpha", color.a);
               });
}
} // namespace

CVelkLightSceneNode::CVelkLightSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                         const core::vector3df& position, video::SColorf color, f32 radius)
    : scene::ILightSceneNode(parent, mgr, id, position), m_box(DEFAULT_BOX)
{
    m_light.AmbientColor = video::SColorf(0, 0, 0, 1);
    m_light.DiffuseColor = color;
    // The result is 70 percent of the light's colour and 30 percent white: a red of 0.5 becomes
    // 0.35 + 0.3 = 0.65.
    m_light.SpecularColor = color.getInterpolated(video::SColorf(1, 1, 1, 1), 0.7f);
    m_light.OuterCone = 45;
    m_light.InnerCone = 0;
    m_light.Falloff = 2;
    m_light.Type = video::ELT_POINT;
    m_light.CastShadows = true;
    m_light.Position = getAbsolutePosition();
    m_light.Direction = core::vector3df(0, 0, 1);
    AbsoluteTransformation.rotateVect(m_light.Direction);
    setRadius(radius);
}

void CVelkLightSceneNode::setLightData(const video::SLight& light)
{
    // The given position becomes the node's position relative to its parent. For a point or spot
    // light, the next recalculateLight replaces the copy in m_light with the absolute position.
    m_light = light;
    m_storedType = light.Type;
    setPosition(light.Position);
    updateAbsolutePosition();
}

void CVelkLightSceneNode::setRadius(f32 radius)
{
    m_light.Radius = radius;
    // Only the linear term is set, so brightness falls with distance and the factor is 1 at the
    // radius itself. A radius of 100 gives 0.01, which halves the light at distance 200.
    m_light.Attenuation = core::vector3df(0, 1.0f / radius, 0);
}

void CVelkLightSceneNode::setLightType(video::E_LIGHT_TYPE type)
{
    setStoredType(type);
}

void CVelkLightSceneNode::setStoredType(s32 type)
{
    // An unknown number is remembered so that describe can write it back unchanged; m_light.Type
    // then keeps its last known value.
    m_storedType = type;
    if (hasKnownType())
        m_light.Type = static_cast<video::E_LIGHT_TYPE>(type);
}

void CVelkLightSceneNode::recalculateLight()
{
    if (!hasKnownType())
        return;
    if (m_light.Type == video::ELT_SPOT || m_light.Type == video::ELT_DIRECTIONAL)
    {
        // The light shines along the node's own Z axis, so turning the node steers it and any
        // direction set by hand is overwritten.
        m_light.Direction = core::vector3df(0, 0, 1);
        AbsoluteTransformation.rotateVect(m_light.Direction);
        m_light.Direction.normalize();
    }
    if (m_light.Type == video::ELT_POINT || m_light.Type == video::ELT_SPOT)
    {
        setAutomaticCulling(scene::EAC_BOX);
        m_light.Position = getAbsolutePosition();
    }
    else
    {
        // A directional light has no place or extent, so its box collapses to a point and culling
        // is switched off.
        m_box = core::aabbox3df(0, 0, 0, 0, 0, 0);
        setAutomaticCulling(scene::EAC_OFF);
    }
}

void CVelkLightSceneNode::OnRegisterSceneNode()
{
    // This runs before the visibility test, so a hidden light's data also follows the node.
    recalculateLight();
    if (!IsVisible)
        return;
    SceneManager->registerNodeForRendering(this, scene::ESNRP_LIGHT);
    if (DebugDataVisible != 0)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_TRANSPARENT);
    ISceneNode::OnRegisterSceneNode();
}

void CVelkLightSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    // A light of a kind the driver does not know would light the scene unpredictably.
    if (!driver || !hasKnownType())
        return;
    // With debug data shown the node is registered for two passes; this test keeps the light from
    // being added a second time.
    if (SceneManager->getSceneNodeRenderPass() != scene::ESNRP_TRANSPARENT)
        driver->addDynamicLight(m_light);
}

scene::ISceneNode* CVelkLightSceneNode::clone(scene::ISceneNode* newParent, scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkLightSceneNode* node = new CVelkLightSceneNode(newParent, newManager, ID, RelativeTranslation,
                                                        m_light.DiffuseColor, m_light.Radius);
    node->cloneMembers(this, newManager);
    // The constructor received only the position, diffuse colour and radius, so the full light
    // data is copied over its defaults.
    node->m_light = m_light;
    node->m_storedType = m_storedType;
    node->m_box = m_box;

    if (newParent)
        node->drop();
    return node;
}

void CVelkLightSceneNode::serializeAttributes(io::IAttributes* out,
                                              io::SAttributeReadWriteOptions* options) const
{
    if (!out)
        return;
    serializeCommonAttributes(this, out, options);
    if (!usesEngineAttributeSet(options))
    {
        out->addColorf("Color", m_light.DiffuseColor);
        out->addFloat("Radius", m_light.Radius);
        out->addBool("CastShadows", m_light.CastShadows);
        return;
    }
    out->addColorf("AmbientColor", m_light.AmbientColor);
    out->addColorf("DiffuseColor", m_light.DiffuseColor);
    out->addColorf("SpecularColor", m_light.SpecularColor);
    out->addVector3d("Attenuation", m_light.Attenuation);
    out->addFloat("Radius", m_light.Radius);
    out->addFloat("OuterCone", m_light.OuterCone);
    out->addFloat("InnerCone", m_light.InnerCone);
    out->addFloat("Falloff", m_light.Falloff);
    out->addBool("CastShadows", m_light.CastShadows);
    // An unknown type is exported as index 0, "Point", because it has no name in the list.
    out->addEnum("LightType", hasKnownType() ? m_storedType : 0, LIGHT_TYPE_NAMES);
}

void CVelkLightSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in)
        return;
    if (!usesEngineAttributeSet(options))
    {
        deserializeCommonAttributes(this, in, options);
        const video::SColorf color = in->getAttributeAsColorf("Color");
        // The short attribute set holds a single colour, which serves as both diffuse and
        // specular.
        m_light.DiffuseColor = color;
        m_light.SpecularColor = color;
        setRadius(in->getAttributeAsFloat("Radius"));
        m_light.CastShadows = in->getAttributeAsBool("CastShadows");
        return;
    }

    m_light.AmbientColor = in->getAttributeAsColorf("AmbientColor");
    m_light.DiffuseColor = in->getAttributeAsColorf("DiffuseColor");
    m_light.SpecularColor = in->getAttributeAsColorf("SpecularColor");
    // Assigned directly, not through setRadius, so the attenuation stays as it was unless its own
    // attribute is present.
    m_light.Radius = in->getAttributeAsFloat("Radius");
    if (in->existsAttribute("Attenuation"))
        m_light.Attenuation = in->getAttributeAsVector3d("Attenuation");
    if (in->existsAttribute("OuterCone"))
        m_light.OuterCone = in->getAttributeAsFloat("OuterCone");
    if (in->existsAttribute("InnerCone"))
        m_light.InnerCone = in->getAttributeAsFloat("InnerCone");
    if (in->existsAttribute("Falloff"))
        m_light.Falloff = in->getAttributeAsFloat("Falloff");
    m_light.CastShadows = in->getAttributeAsBool("CastShadows");
    const s32 type = in->getAttributeAsEnumeration("LightType", LIGHT_TYPE_NAMES);
    // A negative result means that no listed name matched, and the current type is kept.
    if (type >= 0)
        setStoredType(type);
    recalculateLight();
    deserializeCommonAttributes(this, in, options);
}

void CVelkLightSceneNode::describe(CVelkArchive& ar)
{
    ar.io("box", m_box);
    s32 type = m_storedType;
    ar.io("type", type);
    ioColor(ar, "diffuseColor", m_light.DiffuseColor);
    ioColor(ar, "specularColor", m_light.SpecularColor);
    bool castShadows = m_light.CastShadows;
    ar.io("castShadows", castShadows);
    ar.io("direction", m_light.Direction);
    f32 radius = m_light.Radius;
    ar.io("radius", radius);
    if (!ar.isReading())
        return;
    // When reading, the setters bring the dependent values along: the known type in m_light, and
    // the attenuation, which is not stored.
    setStoredType(type);
    m_light.CastShadows = castShadows;
    setRadius(radius);
}

} // namespace velk
