// libFuzzer targets for the record readers on their own, one executable each (RECORD_KIND picks the
// reader): the bytes are the record as a document holds it (a mesh record is the content of its chunk,
// as vlkd-dump --extract writes it; a behaviour record its type id and payload; the others their
// chunk). What was read is written again,
// and scene content is drawn for a frame on the null driver, so that values the reader let through
// are used.
#include "FuzzSupport.h"

#include "velklib/behaviours/IVelkActionList.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeRecords.h"

#include <cstring>

using namespace irr;

#define RECORD_MESH 1
#define RECORD_SKINNED_MESH 2
#define RECORD_MATERIAL 3
#define RECORD_NODE 4
#define RECORD_BEHAVIOUR 5
#define RECORD_ACTION_LIST 6

namespace
{
// Lets a scene manager of its own go as a scene does: its entry in the per-scene registry first.
[[maybe_unused]] void forgetSceneManager(scene::ISceneManager* smgr)
{
    velk::removeSceneManagerData(smgr);
    smgr->drop();
}

[[maybe_unused]] void drawFrame(scene::ISceneManager* smgr)
{
    video::IVideoDriver* driver = fuzzsupport::nullDevice()->getVideoDriver();
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    smgr->drawAll();
    driver->endScene();
}

void readRecord(velk::CVelkDeserializer& in, const uint8_t* data, size_t size)
{
    (void)data;
    (void)size;
    [[maybe_unused]] IrrlichtDevice* device = fuzzsupport::nullDevice();
#if RECORD_KIND == RECORD_MESH
    scene::SMesh* mesh = in.readMesh();
    if (mesh)
    {
        velk::writeStaticMeshRecord(mesh);
        scene::ISceneManager* smgr = device->getSceneManager();
        smgr->addMeshSceneNode(mesh);
        drawFrame(smgr);
        mesh->drop();
    }
#elif RECORD_KIND == RECORD_SKINNED_MESH
    scene::ISkinnedMesh* mesh = in.readSkinnedMesh(static_cast<u32>(size));
    if (mesh)
    {
        velk::writeSkinnedMeshRecord(mesh);
        scene::ISceneManager* smgr = device->getSceneManager();
        scene::IAnimatedMeshSceneNode* node = smgr->addAnimatedMeshSceneNode(mesh);
        if (node)
        {
            node->setFrameLoop(0, static_cast<s32>(mesh->getFrameCount()));
            for (u32 frame = 0; frame < 3; ++frame)
            {
                device->getTimer()->setTime(frame * 40);
                smgr->getRootSceneNode()->OnAnimate(frame * 40);
                drawFrame(smgr);
            }
        }
        mesh->drop();
    }
#elif RECORD_KIND == RECORD_MATERIAL
    if (in.readChunkHeader() != velk::VCID_MATERIAL)
        return;
    video::SMaterial material;
    in.readChunkBody([&] { material = in.readMaterial(); });
    velk::CVelkSerializer out;
    velk::describeMaterial(out, material);
    scene::ISceneManager* smgr = device->getSceneManager();
    scene::IMeshSceneNode* cube = smgr->addCubeSceneNode();
    cube->getMaterial(0) = material;
    smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -20));
    drawFrame(smgr);
#elif RECORD_KIND == RECORD_NODE
    scene::ISceneManager* smgr = device->getSceneManager()->createNewSceneManager(false);
    if (in.readChunkHeader() == velk::VCID_SCENE_GRAPH)
        in.readChunkBody([&] { velk::describeSceneGraph(in, smgr); });
    velk::CVelkSerializer out;
    velk::describeSceneGraph(out, smgr);
    for (u32 frame = 0; frame < 3; ++frame)
    {
        device->getTimer()->setTime(frame * 40);
        drawFrame(smgr);
    }
    forgetSceneManager(smgr);
#elif RECORD_KIND == RECORD_BEHAVIOUR
    // The behaviour's type id, then its payload.
    const s32 type = in.readInt();
    scene::ISceneManager* smgr = device->getSceneManager()->createNewSceneManager(false);
    velk::IVelkSerializationSupport* support = nullptr;
    scene::ISceneNodeAnimator* behaviour =
        velk::behaviourRecords().createBehaviour(type, smgr, device->getCursorControl(), support);
    if (behaviour)
    {
        if (support)
        {
            support->deserialize(in);
            velk::CVelkSerializer out;
            support->serialize(out);
        }
        scene::ISceneNode* node = smgr->addCubeSceneNode();
        smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -20));
        node->addAnimator(behaviour);
        behaviour->drop();
        for (u32 frame = 0; frame < 3; ++frame)
        {
            device->getTimer()->setTime(frame * 40);
            drawFrame(smgr);
        }
    }
    forgetSceneManager(smgr);
#elif RECORD_KIND == RECORD_ACTION_LIST
    velk::IVelkActionList* list = velk::createActionList();
    list->describeList(in, "actions");
    velk::CVelkSerializer out;
    list->describeList(out, "actions");
    velk::IVelkActionList* copy = list->cloneList();
    f32 range = 0;
    copy->findWeaponRange(range);
    copy->drop();
    list->drop();
#else
#error RECORD_KIND names no record reader
#endif
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    io::IReadFile* file = fuzzsupport::memoryFile(data, size);
    velk::CVelkDeserializer* in = new velk::CVelkDeserializer(file, fuzzsupport::nullDevice(), nullptr);
    readRecord(*in, data, size);
    in->drop();
    file->drop();
    fuzzsupport::clearDevice();
    return 0;
}
