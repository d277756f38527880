// Shows the physics world at work on a real level: opens a document, makes the level from its start
// scene's collision meshes, drops boxes and balls onto it in fixed steps of engine time, draws them
// from the start camera, writes the last frame as PNG and says how many bodies came to rest.

#include "tools/common/ToolCommandLine.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/engine/FiniteVectors.h"
#include "velklib/engine/PngOutput.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/physics/CODEBody.h"
#include "velklib/physics/CODEPhysicsSimulation.h"
#include "velklib/services/CStrovServices.h"

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace irr;

namespace
{

constexpr const char* TOOL = "physics-drop";
// The help text and the option messages in main spell out the same bounds in words, so a change
// here has to be made there too.
constexpr u32 MAX_BODIES = 5000;
constexpr f64 MAX_SECONDS = 3600;
// Engine milliseconds between two calls of step: one step of the 60 a second each time.
constexpr u32 FRAME_MS = 17;

const char USAGE[] =
    "usage: physics-drop DOC.vlkd OUT.png [--bodies N] [--seconds S]\n"
    "Drops N boxes and balls (default 200) onto the level of the document's start scene, lets\n"
    "them fall for S seconds of engine time (default 5), draws the last frame from the start\n"
    "camera into OUT.png and prints how many bodies came to rest. OUT.png \"-\" writes the\n"
    "image to the standard output and the report to the standard error.\n";

// Prints one line naming the tool and the file, and hands back the exit code, so that main can
// report a failure and set its result in one statement.
int badInput(const std::string& file, const std::string& message)
{
    std::cerr << TOOL << ": " << file << ": " << message << "\n";
    return vlkdtools::TOOL_BAD_INPUT;
}

// Accepts text only when strtod consumes it to the end, so "5x" is refused. Empty text needs its
// own test, since there the end pointer also stands on the closing zero. The finite test turns
// away "nan", "inf" and numbers too large for a double. The value is overwritten even when the
// answer is false.
bool parseNumber(const std::string& text, f64 low, f64 high, f64& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

// The scene's collision meshes, as the player gathers them on the scene's first entry.
scene::IMetaTriangleSelector* buildLevel(scene::ISceneManager* smgr)
{
    // The caller owns the returned selector and must drop it. It comes back empty, not null, when
    // no mesh node takes part in collisions.
    scene::IMetaTriangleSelector* world = smgr->createMetaTriangleSelector();
    core::array<scene::ISceneNode*> nodes;
    smgr->getSceneNodesFromType(velk::VNT_MESH, nodes);
    for (u32 i = 0; i < nodes.size(); ++i)
    {
        auto* node = dynamic_cast<velk::CVelkMeshSceneNode*>(nodes[i]);
        scene::IMesh* mesh = node ? node->getMesh() : nullptr;
        if (!mesh || !node->getCollision())
            continue;
        // This works from the parent's stored transform, so parents must be up to date first; main
        // runs OnAnimate on the root before it calls here. The selector places its triangles by
        // the node's absolute transform.
        node->updateAbsolutePosition();
        scene::ITriangleSelector* selector = smgr->createOctreeTriangleSelector(mesh, node, 32);
        // The meta selector takes its own reference, so ours is released right after. The 32 is
        // the smallest number of triangles for which the octree still splits a cell.
        world->addTriangleSelector(selector);
        selector->drop();
    }
    return world;
}

// The box around the level's finite corners. Without any it stays a point at the origin, which
// gives the smallest body size in main and a grid whose rays meet no floor.
core::aabbox3df levelBox(scene::ITriangleSelector* level)
{
    const s32 count = level->getTriangleCount();
    core::aabbox3df box(0, 0, 0, 0, 0, 0);
    if (count <= 0)
        return box;
    core::array<core::triangle3df> triangles(static_cast<u32>(count));
    triangles.set_used(static_cast<u32>(count));
    s32 got = 0;
    level->getTriangles(triangles.pointer(), count, got, nullptr);
    bool first = true;
    for (s32 i = 0; i < got; ++i)
    {
        // The first finite corner resets the box instead of extending it. Otherwise the origin
        // would count as part of a level that lies far away from it.
        for (const core::vector3df& p : {triangles[i].pointA, triangles[i].pointB, triangles[i].pointC})
        {
            if (!velk::isFinite(p))
                continue;
            if (first)
                box.reset(p);
            else
                box.addInternalPoint(p);
            first = false;
        }
    }
    return box;
}

// Takes the first camera node marked active. Without one it adds a camera to the scene, placed by
// the scene's default view if the scene is 3D. Either way the camera becomes the active one, which
// drawAll later draws from.
scene::ICameraSceneNode* startCamera(scene::ISceneManager* smgr, velk::CVelkScene* scene)
{
    core::array<scene::ISceneNode*> cameras;
    smgr->getSceneNodesFromType(velk::VNT_CAMERA, cameras);
    for (u32 i = 0; i < cameras.size(); ++i)
    {
        auto* camera = dynamic_cast<velk::CVelkCameraSceneNode*>(cameras[i]);
        if (camera && camera->getActive())
        {
            // Irrlicht keeps a camera's target and rotation apart unless they are bound; bound,
            // the view direction follows the node's rotation.
            camera->bindTargetAndRotation(true);
            smgr->setActiveCamera(camera);
            return camera;
        }
    }
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode();
    if (scene->getType() == velk::VST_3D)
    {
        // The type test just above is what makes this unchecked cast valid.
        const auto* scene3D = static_cast<const velk::CVelk3DScene*>(scene);
        camera->setPosition(scene3D->getDefaultCameraPosition());
        camera->setTarget(scene3D->getDefaultCameraTarget());
    }
    smgr->setActiveCamera(camera);
    return camera;
}

// Where the bodies start: above the floor of the columns of a grid over the level, at the height of
// the camera or lower where a ceiling comes first. Columns with no floor below them are left out.
std::vector<core::vector3df> dropPoints(scene::ISceneManager* smgr, scene::ITriangleSelector* level,
                                        const core::aabbox3df& box, f32 height, f32 bodySize, u32 count)
{
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    struct SColumn
    {
        core::vector3df floor;
        f32 top;
    };
    std::vector<SColumn> columns;
    // Asks for about twice as many columns as bodies, because some will have no floor: 200 bodies
    // give the root of 400, a grid of 20 by 20. The lower limit of 2 keeps the divisions below
    // away from zero when no bodies are wanted.
    const u32 side = std::max<u32>(2, static_cast<u32>(std::ceil(std::sqrt(static_cast<f64>(count) * 2))));
    const core::vector3df extent = box.getExtent();
    for (u32 i = 0; i < side; ++i)
    {
        for (u32 j = 0; j < side; ++j)
        {
            // The half puts the ray in the middle of its cell, off the level's outer edge. With X
            // from 0 to 100 and 20 cells the columns stand at 2.5, 7.5 and so on up to 97.5.
            const f32 x = box.MinEdge.X + extent.X * (static_cast<f32>(i) + 0.5f) / static_cast<f32>(side);
            const f32 z = box.MinEdge.Z + extent.Z * (static_cast<f32>(j) + 0.5f) / static_cast<f32>(side);
            core::vector3df hit;
            core::triangle3df triangle;
            scene::ISceneNode* node = nullptr;
            // The ray ends one unit below the box so that it crosses a floor lying exactly on the
            // box's lower face instead of just touching it.
            const core::line3df down(x, height, z, x, box.MinEdge.Y - 1, z);
            if (!collision->getCollisionPoint(down, level, hit, triangle, node))
                continue;
            // An open column still gets a finite top, four body sizes above the level or the start
            // height, whichever is higher. This limit ends the stacking below.
            f32 top = std::max(box.MaxEdge.Y, height) + bodySize * 4;
            core::vector3df ceiling;
            // Starting height may already be above the box; the extra unit keeps the ray from
            // having no length then.
            const core::line3df up(x, height, z, x, std::max(height, box.MaxEdge.Y) + 1, z);
            if (collision->getCollisionPoint(up, level, ceiling, triangle, node))
                top = ceiling.Y;
            if (top - hit.Y > bodySize * 2)
                columns.push_back({hit, top});
        }
    }
    std::vector<core::vector3df> points;
    if (columns.empty())
        return points;
    // Round after round, one more body above each column, while there is room below its ceiling.
    for (u32 layer = 0; points.size() < count; ++layer)
    {
        const size_t before = points.size();
        for (const SColumn& column : columns)
        {
            // With a body size of 1, a floor at 0 and a top of 8, the layers lie at 2, 3.5, 5 and
            // 6.5. The next, at 8, fails the test because a whole body size must remain below the
            // top.
            const f32 y = column.floor.Y + bodySize * (2.0f + 1.5f * static_cast<f32>(layer));
            if (y + bodySize < column.top && points.size() < count)
                points.push_back(core::vector3df(column.floor.X, y, column.floor.Z));
        }
        // A round that adds nothing means each column is full, as higher layers fit even less.
        // Without this stop the loop would never end when there is less room than bodies, so the
        // result may be shorter than count.
        if (points.size() == before)
            break;
    }
    return points;
}

// A copy of the node's mesh in one colour, without lighting.
void paint(scene::IMeshSceneNode* node, video::SColor colour)
{
    node->getSceneManager()->getMeshManipulator()->setVertexColors(node->getMesh(), colour);
    node->setMaterialFlag(video::EMF_LIGHTING, false);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    f64 bodies = 200;
    f64 seconds = 5;
    // A returned value is the exit code to leave with at once. Otherwise the callbacks have stored
    // the options in bodies and seconds. The comparison with floor refuses fractions such as 2.5.
    const std::optional<int> end = vlkdtools::readToolCommandLine(
        argc, argv, TOOL, USAGE,
        {{"--bodies", "a whole number from 0 to 5000",
          [&](const std::string& value, std::string&)
          { return parseNumber(value, 0, MAX_BODIES, bodies) && bodies == std::floor(bodies); }},
         {"--seconds", "a number of seconds from 0 to 3600",
          [&](const std::string& value, std::string&)
          { return parseNumber(value, 0, MAX_SECONDS, seconds); }}},
        2, files);
    if (end)
        return *end;
    const std::string& docPath = files[0];
    const std::string& outPath = files[1];
    std::error_code code;
    // Opening a folder as a file can succeed on some systems, so it is caught by name here. The
    // error code form does not throw; a missing path passes and is reported when the open fails.
    if (std::filesystem::is_directory(docPath, code))
        return badInput(docPath, "is a folder");

    SIrrlichtCreationParameters parameters;
    // Irrlicht's software renderer, which needs no graphics hardware but still opens a window on
    // the desktop.
    parameters.DriverType = video::EDT_BURNINGSVIDEO;
    parameters.WindowSize = core::dimension2du(640, 480);
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    if (!device)
    {
        std::cerr << TOOL << ": cannot open a window to draw in (is DISPLAY set?)\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    // With the timer stopped, engine time moves only through setTime. The simulated time then
    // depends on the loop below and not on how fast the machine runs.
    device->getTimer()->stop();
    device->getTimer()->setTime(0);
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);

    int result = vlkdtools::TOOL_OK;
    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    io::IReadFile* disk = device->getFileSystem()->createAndOpenFile(docPath.c_str());
    io::IReadFile* file =
        disk ? device->getFileSystem()->createLimitReadFile("archive", disk, 0, disk->getSize()) : nullptr;
    // The limited reader holds its own reference to the file beneath it, so dropping ours leaves
    // it usable.
    if (disk)
        disk->drop();
    velk::CVelkScene* scene = nullptr;
    // The checks run in order and the first failure decides the message. The last one also assigns
    // scene, so a result of TOOL_OK guarantees a scene with a scene manager.
    if (!file)
        result = badInput(docPath, "cannot open the file");
    else if (document->load(file) != velk::VLR_OK)
        result = badInput(docPath, "not a presentation document this program reads");
    else if (!document->getDamage().empty())
        result = badInput(docPath, document->getDamage());
    else if (!(scene = document->getStartScene()) || !scene->getSceneManager())
        result = badInput(docPath, "the document has no start scene");
    if (file)
        file->drop();

    if (result == vlkdtools::TOOL_OK)
    {
        scene::ISceneManager* smgr = scene->getSceneManager();
        smgr->getRootSceneNode()->OnAnimate(0);
        scene::ICameraSceneNode* camera = startCamera(smgr, scene);
        // No frame has been drawn yet, so the absolute position is brought up to date by hand
        // before the drop height is taken from it.
        camera->updateAbsolutePosition();
        scene::IMetaTriangleSelector* level = buildLevel(smgr);
        const core::aabbox3df box = levelBox(level);
        velk::IPhysicsSimulation* simulation = services->createPhysicsSimulation(false);
        simulation->setWorld(level);
        // Read now for the report, which is written after level has been dropped.
        const u32 triangles = static_cast<u32>(level->getTriangleCount());

        // Bodies scale with the level: a diagonal of 400 units gives a size of 5, and any diagonal
        // under 40 gives the minimum of 0.5.
        const f32 bodySize = std::max(0.5f, static_cast<f32>(box.getExtent().getLength()) / 80.0f);
        // From the camera's height, within the level's walls and ceilings; but never so low that the
        // rays that look for floors start on one, and above an open level (a flat floor has a box of
        // no height) from above it.
        const f32 dropHeight = std::clamp(camera->getAbsolutePosition().Y, box.MinEdge.Y + bodySize * 2,
                                          box.MaxEdge.Y + bodySize * 4);
        const std::vector<core::vector3df> points =
            dropPoints(smgr, level, box, dropHeight, bodySize, static_cast<u32>(bodies));
        level->drop();

        std::vector<scene::IMeshSceneNode*> shapes;
        for (size_t i = 0; i < points.size(); ++i)
        {
            // Even indexes become boxes and odd ones balls. The turns come from the index, not
            // from chance, so a run can be repeated: body 3 is turned by 21 and 159 degrees.
            const bool ball = i % 2 == 1;
            const core::vector3df turn(static_cast<f32>(i * 37 % 90), static_cast<f32>(i * 53 % 360), 0);
            // The index ties everything together: body i, point i and shape i belong to each
            // other, and the loop after the simulation fetches bodies by that number.
            simulation->createBody(ball ? velk::EBT_SPHERE : velk::EBT_BOX, points[i], turn,
                                   core::vector3df(bodySize), 1);
            // The sphere node takes a radius, hence the half: a ball is as wide as a box's edge.
            // The scene manager owns both kinds of node, so they are not dropped here.
            scene::IMeshSceneNode* shape =
                ball ? smgr->addSphereSceneNode(bodySize / 2, 12) : smgr->addCubeSceneNode(bodySize);
            paint(shape, ball ? video::SColor(255, 60, 120, 255) : video::SColor(255, 255, 150, 40));
            shapes.push_back(shape);
        }

        const u32 duration = static_cast<u32>(seconds * 1000);
        u32 now = 0;
        // Only whole frames are run: 5 seconds make 294 calls of step and end at 4998 ms. The
        // clock is set before each call so that step finds the new time.
        while (now + FRAME_MS <= duration)
        {
            now += FRAME_MS;
            device->getTimer()->setTime(now);
            simulation->step();
        }

        u32 resting = 0;
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            // The drawn nodes are not moved while the simulation runs; they take over the final
            // position and rotation once, here.
            auto* body = static_cast<velk::CODEBody*>(simulation->getBody(static_cast<s32>(i)));
            shapes[i]->setPosition(body->getPosition());
            shapes[i]->setRotation(body->getRotation());
            const dReal* v = dBodyGetLinearVel(body->getODEBody());
            const f64 speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // The limit grows with the body: 0.025 for a size of 0.5, 0.25 for a size of 5. The
            // height test leaves out bodies that dropped out of the level, more than one size
            // below its lowest point.
            if (speed < bodySize * 0.05 && body->getPosition().Y > box.MinEdge.Y - bodySize)
                ++resting;
        }

        video::IVideoDriver* driver = device->getVideoDriver();
        video::IImage* shot = nullptr;
        // When run returns false, because the window was closed, nothing is drawn and shot stays
        // null, which becomes the error below. The report is printed in either case.
        if (device->run())
        {
            driver->beginScene(true, true, video::SColor(255, 40, 40, 48));
            smgr->drawAll();
            driver->endScene();
            shot = driver->createScreenShot();
        }
        if (!shot)
            result = badInput(outPath, "no frame could be drawn");
        else
        {
            std::string error;
            if (!velk::writePngFile(device, shot, outPath, error))
                result = badInput(outPath, "cannot write the image: " + error);
            shot->drop();
        }
        const auto* physics = static_cast<velk::CODEPhysicsSimulation*>(simulation);
        // With the image on the standard output, the report goes beside the errors.
        std::ostream& report = outPath == "-" ? std::cerr : std::cout;
        report << "level: " << triangles << " triangles; " << points.size() << " of " << bodies
               << " bodies dropped; " << physics->getStepCount() << " steps in " << now << " ms\n"
               << resting << " of " << points.size() << " bodies came to rest\n";
        // Released before the document and the services that created it; the device goes last
        // because the others were built on it.
        simulation->drop();
    }
    document->drop();
    services->drop();
    device->drop();
    return result;
}
