/*
 * Runs rigid bodies against a static level mesh, driven by the engine's timer. Setting a world
 * turns its triangles into one ODE mesh, and created bodies join the same space. Each call of step
 * converts the elapsed time into a few steps of fixed length; every step collides the whole space,
 * which calls back into collide for each close pair to make contact joints, then solves the world
 * and discards those joints. The level mesh, its data and its vertex arrays depend on each other
 * and are built and destroyed together.
 */
#include "velklib/physics/CODEPhysicsSimulation.h"

#include "velklib/physics/CODEBody.h"
#include "velklib/engine/FiniteVectors.h"

#include <cmath>

using namespace irr;

namespace velk
{

namespace
{

// ODE is set up once for the process and closed with the last simulation (main thread only).
u32 liveSimulations = 0;

// Contacts taken from one pair of geometries; it sizes the array in collide and is the limit given
// to dCollide.
constexpr int MAX_CONTACTS = 30;
// Each step advances the world by this many seconds, whatever the rate of steps.
constexpr dReal STEP_SECONDS = 0.1;
// No call of step takes more steps than this; the rest of the time is dropped.
constexpr u32 MAX_STEPS_PER_CALL = 5;

// Negative, tiny, infinite and NaN sizes all become the minimum: 0.005 gives 0.01, while 2 stays
// 2.
f32 validSize(f32 size)
{
    return std::isfinite(size) && size >= CODEPhysicsSimulation::MIN_BODY_SIZE
               ? size
               : CODEPhysicsSimulation::MIN_BODY_SIZE;
}

// An all-zero level box is the mark that the level must still be built, see updateWorldGeometry.
bool isZero(const core::aabbox3df& box)
{
    const f32 e = 0.000001f;
    return core::equals(box.MinEdge.X, 0.f, e) && core::equals(box.MinEdge.Y, 0.f, e) &&
           core::equals(box.MinEdge.Z, 0.f, e) && core::equals(box.MaxEdge.X, 0.f, e) &&
           core::equals(box.MaxEdge.Y, 0.f, e) && core::equals(box.MaxEdge.Z, 0.f, e);
}

} // namespace

CODEPhysicsSimulation::CODEPhysicsSimulation(IrrlichtDevice* device) : m_device(device)
{
    if (m_device)
        m_device->grab();
    // The count is compared before it grows, so only the first live simulation sets ODE up.
    if (liveSimulations++ == 0)
    {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
    }
    m_world = dWorldCreate();
    dWorldSetGravity(m_world, 0, -10.5, 0);
    m_contacts = dJointGroupCreate(0);
    m_space = dSimpleSpaceCreate(nullptr);
    // Without a selector this builds no mesh and only marks the level as done; setWorld clears the
    // mark again.
    updateWorldGeometry(0, 0, 0, 0);
    dWorldSetERP(m_world, 0.2);
    dWorldSetCFM(m_world, 0.000000001);
    dWorldSetContactMaxCorrectingVel(m_world, 10);
    dWorldSetContactSurfaceLayer(m_world, 0.0001);
}

CODEPhysicsSimulation::~CODEPhysicsSimulation()
{
    // Bodies go while the world and space their ODE objects belong to still exist.
    for (CODEBody* body : m_bodies)
        body->drop();
    m_bodies.clear();
    // Destroying a space also destroys the geometries left in it, so the level mesh is removed
    // first and m_level never refers to a dead geometry.
    destroyLevel();
    if (m_worldSelector)
        m_worldSelector->drop();
    dSpaceDestroy(m_space);
    dJointGroupDestroy(m_contacts);
    dWorldDestroy(m_world);
    if (--liveSimulations == 0)
        dCloseODE();
    if (m_device)
        m_device->drop();
}

u32 CODEPhysicsSimulation::engineTime() const
{
    return m_device && m_device->getTimer() ? m_device->getTimer()->getTime() : 0;
}

void CODEPhysicsSimulation::setWorld(scene::ITriangleSelector* world)
{
    // Grabbing before dropping keeps the selector alive when the same one is set again and this
    // object holds its last reference.
    if (world)
        world->grab();
    if (m_worldSelector)
        m_worldSelector->drop();
    m_worldSelector = world;
    // Without this reset the call below would return at once and keep the old level.
    m_levelBox = core::aabbox3df(0, 0, 0, 0, 0, 0);
    updateWorldGeometry(0, 0, 0, 0);
}

void CODEPhysicsSimulation::destroyLevel()
{
    // The geometry uses the mesh data and the data points into the vectors, so they are released
    // in that order. Assigning new vectors also frees their memory, which clear would not.
    if (m_level)
        dGeomDestroy(m_level);
    m_level = nullptr;
    if (m_levelData)
        dGeomTriMeshDataDestroy(m_levelData);
    m_levelData = nullptr;
    m_levelVertices = std::vector<float>();
    m_levelIndices = std::vector<dTriIndex>();
}

void CODEPhysicsSimulation::updateWorldGeometry(f32, f32, f32, f32)
{
    // Builds once per setWorld; the arguments are ignored, and the whole selector is taken.
    if (!isZero(m_levelBox))
        return;
    // The box becomes (0,0,0) to (1,1,1), no longer zero. This comes before the early returns, so
    // a selector without triangles is not asked again.
    m_levelBox.addInternalPoint(1, 1, 1);
    destroyLevel();
    if (!m_worldSelector)
        return;

    const s32 wanted = m_worldSelector->getTriangleCount();
    if (wanted <= 0)
        return;
    core::array<core::triangle3df> triangles(static_cast<u32>(wanted));
    triangles.set_used(static_cast<u32>(wanted));
    s32 got = 0;
    m_worldSelector->getTriangles(triangles.pointer(), wanted, got, nullptr);
    if (got <= 0)
        return;

    m_levelVertices.reserve(static_cast<size_t>(got) * 9);
    for (s32 i = 0; i < got && i < wanted; ++i)
    {
        const core::triangle3df& t = triangles[static_cast<u32>(i)];
        // A corner that is not a number would poison the level's bounding tree.
        if (!isFinite(t.pointA) || !isFinite(t.pointB) || !isFinite(t.pointC))
            continue;
        for (const core::vector3df& corner : {t.pointA, t.pointB, t.pointC})
        {
            m_levelVertices.push_back(corner.X);
            m_levelVertices.push_back(corner.Y);
            m_levelVertices.push_back(corner.Z);
        }
    }
    const size_t vertexCount = m_levelVertices.size() / 3;
    if (vertexCount == 0)
        return;
    // Corners are not shared between triangles, so each index equals its vertex number: two
    // triangles give six vertices and the indices 0 to 5.
    m_levelIndices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
        m_levelIndices[i] = static_cast<dTriIndex>(i);

    m_levelData = dGeomTriMeshDataCreate();
    // ODE keeps pointers to both arrays instead of copying them, so the member vectors must not
    // change while the mesh exists.
    dGeomTriMeshDataBuildSingle(m_levelData, m_levelVertices.data(), 3 * sizeof(float),
                                static_cast<int>(vertexCount), m_levelIndices.data(),
                                static_cast<int>(m_levelIndices.size()), 3 * sizeof(dTriIndex));
    m_level = dCreateTriMesh(m_space, m_levelData, nullptr, nullptr, nullptr);
    dGeomSetPosition(m_level, 0, 0, 0);
    dGeomSetBody(m_level, nullptr);
}

void CODEPhysicsSimulation::step()
{
    if (m_bodies.empty())
        return;
    const u32 now = engineTime();
    const f32 stepLength = 1000.0f / static_cast<f32>(m_stepsPerSecond);
    // Unsigned: a clock that went back reads as a long time, which is cut short like any other.
    const f32 elapsed = static_cast<f32>(now - m_lastStepTime);
    if (!(elapsed > stepLength))
        return;
    // The last step time starts at 0, so the first elapsed time covers the clock's whole past; one
    // step is enough to catch up.
    const u32 limit = m_stepCount == 0 ? 1 : MAX_STEPS_PER_CALL;
    const f32 fit = elapsed / stepLength;
    // At 60 steps per second a step is due every 16.67 ms: 40 ms gives 2 steps, 200 ms would give
    // 12 and is cut to 5. The limit is compared as a float, so a huge quotient is never cast.
    const u32 steps = fit >= static_cast<f32>(limit) ? limit : static_cast<u32>(fit);

    for (u32 i = 0; i < steps; ++i)
    {
        m_lastStepTime = now;
        for (CODEBody* body : m_bodies)
        {
            if (body->getBodyType() != EBT_CHARACTER)
                continue;
            dBodyID b = body->getODEBody();
            // Characters are kept from turning, and their horizontal speed shrinks by a factor of
            // 1/1.1 per step, for example from 10 to about 9.09. The vertical speed is left to
            // gravity.
            dBodySetAngularVel(b, 0, 0, 0);
            const dReal* v = dBodyGetLinearVel(b);
            dBodySetLinearVel(b, v[0] * 0.9090909, v[1], v[2] * 0.9090909);
            CODEBody::setRotation(b, core::vector3df(-90, 0, 0));
        }
        // Contacts must exist before the solver runs and be gone before the next step, or bodies
        // would stay tied to places they have left.
        dSpaceCollide(m_space, this, &CODEPhysicsSimulation::nearCallback);
        dWorldQuickStep(m_world, STEP_SECONDS);
        dJointGroupEmpty(m_contacts);
        ++m_stepCount;
    }
}

void CODEPhysicsSimulation::nearCallback(void* data, dGeomID g1, dGeomID g2)
{
    static_cast<CODEPhysicsSimulation*>(data)->collide(g1, g2);
}

void CODEPhysicsSimulation::collide(dGeomID g1, dGeomID g2)
{
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    // Two geometries without a body cannot move, so a contact between them has no effect.
    if (!b1 && !b2)
        return;
    const CODEBody* c1 = b1 ? static_cast<const CODEBody*>(dBodyGetData(b1)) : nullptr;
    const CODEBody* c2 = b2 ? static_cast<const CODEBody*>(dBodyGetData(b2)) : nullptr;

    dContact contacts[MAX_CONTACTS];
    // Starting values, kept when a body that is not a character meets the level: unlimited
    // friction, so it does not slip.
    for (dContact& contact : contacts)
    {
        contact = dContact();
        contact.surface.mode = 0;
        contact.surface.mu = dInfinity;
        contact.surface.mu2 = 0;
    }
    // The geometry parts lie inside dContact elements, so the stride is the size of the whole
    // contact.
    const int n = dCollide(g1, g2, MAX_CONTACTS, &contacts[0].geom, sizeof(dContact));
    const bool character =
        (c1 && c1->getBodyType() == EBT_CHARACTER) || (c2 && c2->getBodyType() == EBT_CHARACTER);
    for (int i = 0; i < n; ++i)
    {
        dContact& contact = contacts[i];
        // Some pairs of shapes that overlap deeply yield a contact without a direction, which would
        // turn the bodies' motion into numbers that are not numbers.
        const dReal* normal = contact.geom.normal;
        const dReal length = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
        // This is the squared length, 1 for a proper normal and 0 for a missing one. The negated
        // test also rejects NaN, which fails every comparison.
        if (!(length > 0.5 && length < 2) || !std::isfinite(contact.geom.depth) ||
            !std::isfinite(contact.geom.pos[0] + contact.geom.pos[1] + contact.geom.pos[2]))
            continue;
        if (character)
        {
            // A mostly vertical normal counts as floor and grips; anything else lets the character
            // slide along it. (0.6, 0.8, 0) is floor, (0.8, 0.6, 0) is wall. The sign does not
            // matter.
            const bool floor =
                std::fabs(normal[1]) > std::fabs(normal[0]) && std::fabs(normal[1]) > std::fabs(normal[2]);
            contact.surface.mu = floor ? 30000 : 0;
        }
        else if (b1 && b2)
            contact.surface.mu = 1000;
        // Joining the contact group lets step remove the joint; a null body attaches the other one
        // to the static world.
        dJointID joint = dJointCreateContact(m_world, m_contacts, &contact);
        dJointAttach(joint, b1, b2);
    }
}

IBody* CODEPhysicsSimulation::createBody(s32 type, const core::vector3df& position,
                                         const core::vector3df& rotation, const core::vector3df& size,
                                         f32 density)
{
    if (type < EBT_SPHERE || type > EBT_CHARACTER)
    {
        if (m_device && m_device->getLogger())
        {
            const core::stringc text =
                core::stringc("Warning: Creating a box physics body for unknown type ") + core::stringc(type);
            m_device->getLogger()->log(text.c_str(), ELL_WARNING);
        }
        type = EBT_BOX;
    }
    // ODE stops the program on a body of no size or no mass, and a position that is not a number
    // spreads to every body it touches.
    const core::vector3df validPosition = isFinite(position) ? position : core::vector3df(0, 0, 0);
    const core::vector3df validRotation = isFinite(rotation) ? rotation : core::vector3df(0, 0, 0);
    const core::vector3df validSizes(validSize(size.X), validSize(size.Y), validSize(size.Z));
    const f32 validDensity = std::isfinite(density) && density > 0 ? density : 1.0f;

    CODEBody* body =
        new CODEBody(this, m_world, m_space, type, validPosition, validRotation, validSizes, validDensity);
    // The list keeps the creating reference, dropped in the destructor; the caller gets no
    // reference of its own.
    m_bodies.push_back(body);
    return body;
}

IBody* CODEPhysicsSimulation::getBody(s32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_bodies.size())
        return nullptr;
    return m_bodies[static_cast<size_t>(index)];
}

bool CODEPhysicsSimulation::getCollisionPointWithWorld(const core::vector3df& start,
                                                       const core::vector3df& end, core::vector3df& point)
{
    // Only the level mesh is tested, not the bodies. On every false return the point is left
    // unchanged.
    if (!m_level || !isFinite(start) || !isFinite(end))
        return false;
    const core::vector3df way = end - start;
    const f64 length = way.getLength();
    if (!(length > 0))
        return false;
    // The ray belongs to no space, so steps never see it. Its length is fixed here and ends it at
    // the end point; the vector passed next gives only the direction.
    dGeomID ray = dCreateRay(nullptr, length);
    dGeomRaySet(ray, start.X, start.Y, start.Z, way.X, way.Y, way.Z);
    // The nearest meeting, not whichever triangle the tree yields first.
    dGeomRaySetClosestHit(ray, 1);
    dContactGeom contact;
    const int n = dCollide(ray, m_level, 1, &contact, sizeof(dContactGeom));
    dGeomDestroy(ray);
    if (n <= 0)
        return false;
    point.set(static_cast<f32>(contact.pos[0]), static_cast<f32>(contact.pos[1]),
              static_cast<f32>(contact.pos[2]));
    return true;
}

} // namespace velk
