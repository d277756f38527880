/*
 * Checks how behaviours attached to scene nodes are stored, created, cloned and run, and in which
 * order user input reaches them. The record tests build node chunks byte by byte, or with
 * writeNode, load them under the root of a private scene, and inspect the animators found on the
 * node called "holder". The factory and rotation tests call the code directly with hand-picked ids
 * and times. The last test lets small logging animators record who was offered an event. Reference
 * counts matter throughout: a test drops its own reference once a node or scene holds the object.
 */
#include "TestSupport.h"

#include "velklib/behaviours/CVelkAnimatorRotation.h"
#include "velklib/behaviours/CVelkBehaviourFactory.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

class BehaviourRecordsTest : public ::testing::Test
{
protected:
    // The initialisers use device for the services and for the scene manager, so it must be
    // created first. The tests work in a separate scene manager, not in the device's own.
    BehaviourRecordsTest()
        : device(testsupport::createNullDevice()), services(new strov::CStrovServices(device, nullptr)),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
    }
    ~BehaviourRecordsTest() override
    {
        // Released in reverse order of creation, because the scene manager and the services were
        // both made from the device.
        smgr->drop();
        services->drop();
        device->drop();
    }

    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    // A dummy transformation node record named "holder" whose sub-chunks after the payload are what
    // `extra` writes.
    static std::vector<u8> holderRecord(const std::function<void(CVelkSerializer&)>& extra)
    {
        CVelkSerializer out;
        // The header fields have a fixed order: type, id, name, three vectors, visibility and
        // culling. The sub-chunks follow, and the reader depends on this order.
        out.beginChunk(VCID_NODE_RECORD);
        out.writeUInt(static_cast<u32>(VNT_DUMMY_TRANSFORMATION));
        out.writeInt(7);
        out.writeString("holder");
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df(1, 1, 1));
        out.writeBool(true);
        out.writeInt(scene::EAC_BOX);
        // Runs while the record chunk is still open, so all that it writes is nested in the
        // holder's record.
        extra(out);
        out.endChunk();
        return out.getBytes();
    }

    // Lets a temporary node without parent or scene write its own default payload, so the payload
    // layout is not repeated here. The node lives on the stack and must not be dropped.
    static void payload(CVelkSerializer& out)
    {
        scene::ISceneManager* none = nullptr;
        CVelkDummyTransformationSceneNode node(nullptr, none, -1);
        out.beginChunk(VCID_NODE_PAYLOAD);
        node.serialize(out);
        out.endChunk();
    }

    // The type id comes first and the body after it, inside one chunk. The chunk's end is what
    // lets a reader step over a body whose type it does not know.
    static void behaviourChunk(CVelkSerializer& out, s32 type,
                               const std::function<void(CVelkSerializer&)>& body)
    {
        out.beginChunk(VCID_BEHAVIOUR);
        out.writeInt(type);
        body(out);
        out.endChunk();
    }

    // Has the same header layout as the holder, but is called while the holder's record is open,
    // so the node it describes should become a child of the holder.
    static void childRecord(CVelkSerializer& out)
    {
        out.beginChunk(VCID_NODE_RECORD);
        out.writeUInt(static_cast<u32>(VNT_DUMMY_TRANSFORMATION));
        out.writeInt(8);
        out.writeString("child");
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df(1, 1, 1));
        out.writeBool(true);
        out.writeInt(scene::EAC_BOX);
        payload(out);
        out.endChunk();
    }

    // Reads the node records in `bytes` under the root; returns the node named "holder".
    scene::ISceneNode* read(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        CVelkDeserializer in(file, device, nullptr);
        // Gives up the local reference while reading still goes on, so the deserializer must hold
        // its own.
        file->drop();
        while (!in.isAtEnd())
        {
            if (in.readChunkHeader() == VCID_NODE_RECORD)
                readNodeRecord(in, root(), smgr, 1);
            else
                in.skipChunk();
        }
        // The search is by name, so a scene that already has a "holder" could return the old node
        // instead of the one just read.
        return smgr->getSceneNodeFromName("holder");
    }

    IrrlichtDevice* device;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
};

TEST_F(BehaviourRecordsTest, UnknownIdsAreSkippedAndTheChunksAfterThemStillLoad)
{
    const std::vector<u8> bytes = holderRecord(
        [](CVelkSerializer& out)
        {
            payload(out);
            // The body has the same shape as a rotation's. If id 99 were taken for one, (9, 9, 9)
            // would turn up among the animators.
            behaviourChunk(out, 99, [](CVelkSerializer& o) { o.writeVector3(core::vector3df(9, 9, 9)); });
            behaviourChunk(out, VBT_ROTATION,
                           [](CVelkSerializer& o) { o.writeVector3(core::vector3df(0, 2, 0)); });
            behaviourChunk(out, 114, [](CVelkSerializer& o) { o.writeInt(1); });
            childRecord(out);
        });
    scene::ISceneNode* holder = read(bytes);
    ASSERT_NE(holder, nullptr);
    // Three behaviour chunks were written, and only the one with a known id may leave an animator.
    ASSERT_EQ(holder->getAnimators().size(), 1u);
    const auto* rotation = dynamic_cast<const CVelkAnimatorRotation*>(*holder->getAnimators().begin());
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->getRotation(), core::vector3df(0, 2, 0));
    ASSERT_NE(smgr->getSceneNodeFromName("child"), nullptr);
    // The child's record follows the second unknown chunk, so the right parent shows that the
    // reader was still at the correct place and depth.
    EXPECT_EQ(smgr->getSceneNodeFromName("child")->getParent(), holder);
}

TEST_F(BehaviourRecordsTest, BehavioursWithoutANodeOrWithAShortRecordDoNoHarm)
{
    // Before the payload no node exists yet: the behaviour is passed over. A record cut short reads
    // what is there and zero for the rest, and the next record is read from its own chunk.
    const std::vector<u8> bytes = holderRecord(
        [](CVelkSerializer& out)
        {
            behaviourChunk(out, VBT_ROTATION,
                           [](CVelkSerializer& o) { o.writeVector3(core::vector3df(1, 1, 1)); });
            payload(out);
            // Holds one float, 4 of the 12 bytes a vector needs. X becomes 5, while Y and Z must
            // be zero and not bytes taken from the child record that follows.
            behaviourChunk(out, VBT_ROTATION, [](CVelkSerializer& o) { o.writeFloat(5); });
            childRecord(out);
        });
    scene::ISceneNode* holder = read(bytes);
    ASSERT_NE(holder, nullptr);
    // Only the behaviour after the payload counts; the earlier one is not kept back and attached
    // later.
    ASSERT_EQ(holder->getAnimators().size(), 1u);
    const auto* rotation = dynamic_cast<const CVelkAnimatorRotation*>(*holder->getAnimators().begin());
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->getRotation(), core::vector3df(5, 0, 0));
    EXPECT_NE(smgr->getSceneNodeFromName("child"), nullptr);
}

TEST_F(BehaviourRecordsTest, WritingKeepsOurBehavioursInOrderAndLeavesTheEnginesOut)
{
    scene::ISceneNode* node = new CVelkDummyTransformationSceneNode(root(), smgr, 3);
    node->setName("holder");
    node->drop();
    auto* first = new CVelkAnimatorRotation(0, core::vector3df(1, 0, 0));
    // The engine's own rotation animator sits between the two of ours, so leaving it out must not
    // disturb their order.
    scene::ISceneNodeAnimator* engine = smgr->createRotationAnimator(core::vector3df(0, 1, 0));
    auto* second = new CVelkAnimatorRotation(0, core::vector3df(0, 0, 3));
    for (scene::ISceneNodeAnimator* animator : {static_cast<scene::ISceneNodeAnimator*>(first), engine,
                                                static_cast<scene::ISceneNodeAnimator*>(second)})
    {
        node->addAnimator(animator);
        animator->drop();
    }

    CVelkSerializer out;
    writeNode(out, node, smgr);
    // Removes the original before reading, otherwise the lookup by name in read() could find it
    // instead of the copy.
    node->remove();
    scene::ISceneNode* copy = read(out.getBytes());
    ASSERT_NE(copy, nullptr);
    std::vector<core::vector3df> rotations;
    for (scene::ISceneNodeAnimator* animator : copy->getAnimators())
    {
        const auto* rotation = dynamic_cast<const CVelkAnimatorRotation*>(animator);
        ASSERT_NE(rotation, nullptr);
        rotations.push_back(rotation->getRotation());
    }
    // The engine's (0, 1, 0) is missing and the other two keep the order in which they were added.
    EXPECT_EQ(rotations, (std::vector<core::vector3df>{{1, 0, 0}, {0, 0, 3}}));
}

TEST(BehaviourFactory, KnowsItsIdsAndNothingOutsideThem)
{
    IVelkSerializationSupport* support = nullptr;
    for (s32 type : {-1, 0, 99, 114, 1000})
    {
        // Starts from a non-null dummy pointer, so a null afterwards proves that the factory
        // itself cleared the output for an unknown id.
        support = reinterpret_cast<IVelkSerializationSupport*>(1);
        EXPECT_EQ(createBehaviour(type, nullptr, nullptr, &support), nullptr) << type;
        EXPECT_EQ(support, nullptr) << type;
    }
    scene::ISceneNodeAnimator* rotation = createBehaviour(VBT_ROTATION, nullptr, nullptr, &support);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(behaviourTypeOf(rotation), VBT_ROTATION);
    EXPECT_NE(support, nullptr);
    rotation->drop();
}

// ---- Rotation

TEST(RotationBehaviour, TurnsByTheElapsedTimeAndNotTwiceInOneFrame)
{
    irr::IrrlichtDevice* device = testsupport::createNullDevice();
    scene::ISceneNode* node = device->getSceneManager()->addEmptySceneNode();
    // The last time starts at 500. The vector holds degrees per 10 ms: from 500 to 1500 is 1000
    // ms, and 0.3 * 1000 / 10 gives 30 degrees.
    CVelkAnimatorRotation rotation(500, core::vector3df(0, 0.3f, 0));

    rotation.animateNode(node, 500);
    EXPECT_EQ(node->getRotation(), core::vector3df(0, 0, 0));
    rotation.animateNode(node, 1500);
    EXPECT_TRUE(node->getRotation().equals(core::vector3df(0, 30, 0), 1e-4f));
    rotation.animateNode(node, 1500);
    EXPECT_TRUE(node->getRotation().equals(core::vector3df(0, 30, 0), 1e-4f));
    // A restart must not move the last time back. From 1500 to 1510 adds 0.3 degrees; counting
    // from 500 again would add 30.3.
    rotation.restart();
    rotation.animateNode(node, 1510);
    EXPECT_TRUE(node->getRotation().equals(core::vector3df(0, 30.3f, 0), 1e-4f));
    // A call without a node must not advance the last time, or the copy made below would not turn
    // by exactly 0.3 degrees at 1520.
    rotation.animateNode(nullptr, 3000);

    // A copy for a cloned node goes on from the same last time.
    scene::ISceneNodeAnimator* copy = rotation.createClone(node, nullptr);
    copy->animateNode(node, 1520);
    EXPECT_TRUE(node->getRotation().equals(core::vector3df(0, 30.6f, 0), 1e-4f));
    copy->drop();

    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    rotation.serializeAttributes(attributes);
    // The attribute holds the turning speed, not the angle the node has reached.
    EXPECT_EQ(attributes->getAttributeAsVector3d("Rotation"), core::vector3df(0, 0.3f, 0));
    attributes->setAttribute("Rotation", core::vector3df(1, 2, 3));
    rotation.deserializeAttributes(attributes);
    EXPECT_EQ(rotation.getRotation(), core::vector3df(1, 2, 3));
    attributes->drop();
    device->drop();
}

TEST_F(BehaviourRecordsTest, ACloneOfANodeCarriesACopyOfItsBehaviours)
{
    scene::ISceneNode* node = new CVelkDummyTransformationSceneNode(root(), smgr, 3);
    node->drop();
    auto* rotation = new CVelkAnimatorRotation(0, core::vector3df(0, 1, 0));
    node->addAnimator(rotation);
    rotation->drop();

    scene::ISceneNode* clone = node->clone(nullptr, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getAnimators().size(), 1u);
    scene::ISceneNodeAnimator* copy = *clone->getAnimators().begin();
    // The original is still alive for this comparison because the node kept a reference after the
    // drop above.
    EXPECT_NE(copy, rotation);
    EXPECT_EQ(behaviourTypeOf(copy), VBT_ROTATION);
    // 100 ms at 1 degree per 10 ms gives 10 degrees, and only the clone may turn.
    copy->animateNode(clone, 100);
    EXPECT_TRUE(clone->getRotation().equals(core::vector3df(0, 10, 0), 1e-4f));
    EXPECT_EQ(node->getRotation(), core::vector3df(0, 0, 0));
}

// ---- Event routes

// Records the events it is offered in a shared log; consumes them when asked.
class LoggingReceiver : public scene::ISceneNodeAnimator
{
public:
    // The log is kept by reference, so it must outlive the receiver.
    LoggingReceiver(std::string name, std::vector<std::string>& log, bool consumes, bool cameraRoute)
        : m_name(std::move(name)), m_log(log), m_consumes(consumes), m_cameraRoute(cameraRoute)
    {
    }
    void animateNode(scene::ISceneNode*, u32) override {}
    scene::ISceneNodeAnimator* createClone(scene::ISceneNode*, scene::ISceneManager*) override
    {
        return nullptr;
    }
    bool isEventReceiverEnabled() const override { return m_cameraRoute; }
    bool OnEvent(const SEvent&) override
    {
        // Logged before the answer is given, so a receiver that consumes the event shows up too.
        m_log.push_back(m_name);
        return m_consumes;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_consumes;
    bool m_cameraRoute;
};

TEST_F(BehaviourRecordsTest, EventsGoToTheActiveCameraFirstThenToRegisteredBehavioursInOrder)
{
    std::vector<std::string> log;
    auto* camera = new CVelkCameraSceneNode(root(), smgr, -1);
    smgr->setActiveCamera(camera);
    camera->drop();
    auto* steering = new LoggingReceiver("camera", log, false, true);
    // Would consume the event if it were asked, so the later names in the log prove that the
    // camera route passes over animators that are not enabled as receivers.
    auto* ignored = new LoggingReceiver("not a receiver", log, true, false);
    camera->addAnimator(steering);
    camera->addAnimator(ignored);
    steering->drop();
    ignored->drop();

    auto* first = new LoggingReceiver("first", log, false, false);
    auto* second = new LoggingReceiver("second", log, true, false);
    auto* third = new LoggingReceiver("third", log, false, false);
    registerEventReceiver(smgr, first);
    registerEventReceiver(smgr, second);
    registerEventReceiver(smgr, first);
    registerEventReceiver(smgr, third);
    // One reference belongs to the test and one to the scene. The second registration of the same
    // receiver adds neither a reference nor a second call.
    EXPECT_EQ(first->getReferenceCount(), 2);

    SEvent event{};
    event.EventType = EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = KEY_KEY_A;
    event.KeyInput.PressedDown = true;
    EXPECT_TRUE(postEventFromUser(smgr, event));
    // "third" is missing because "second" consumed the event, which is also why the call returned
    // true.
    EXPECT_EQ(log, (std::vector<std::string>{"camera", "first", "second"}));

    // A camera behaviour that consumes the event keeps it from the registered ones.
    log.clear();
    auto* consuming = new LoggingReceiver("consuming camera", log, true, true);
    camera->addAnimator(consuming);
    consuming->drop();
    EXPECT_TRUE(postEventFromUser(smgr, event));
    EXPECT_EQ(log, (std::vector<std::string>{"camera", "consuming camera"}));
    camera->removeAnimator(consuming);

    log.clear();
    unregisterEventReceiver(smgr, second);
    // With "second" gone nobody consumes the event, so it reaches "third" and the result is false.
    EXPECT_FALSE(postEventFromUser(smgr, event));
    EXPECT_EQ(log, (std::vector<std::string>{"camera", "first", "third"}));

    first->drop();
    second->drop();
    // Forgetting the scene gives back the references it held.
    third->grab();
    removeSceneManagerData(smgr);
    // The test's own reference, the scene's and the extra grab made three; two are left and are
    // dropped below.
    EXPECT_EQ(third->getReferenceCount(), 2);
    third->drop();
    third->drop();
}

} // namespace
