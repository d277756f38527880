/*
 * Plays, exports, saves, loads and clones animated mesh nodes on a null device and checks the
 * frame, pose or bytes that result. Each test builds on a fixture whose clock stands still at NOW,
 * so time passes only as the value handed to OnAnimate, and render or animateJoints then turns the
 * frame into a pose. The fixture's mesh makes poses readable as numbers: joint "arm" stands at x =
 * frame and the corner it carries at x = frame + 1. Named ranges and speeds are attached to the
 * mesh from outside and steer the "Animation" attribute. Save tests write a node through a
 * serializer and read it back through the shared mesh cache, where meshes are found by name.
 */
#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/nodes/CVelkAnimatedMeshSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// The clock reading in milliseconds at which the fixture starts. It is well above zero so that
// times before a range began, such as NOW - 100 or NOW - 160, do not wrap around in unsigned
// arithmetic.
const u32 NOW = 10000;

// Gathers the log texts the device sends out, so that a test can check that a warning was given
// and how many there were.
class LogCollector : public IEventReceiver
{
public:
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType != EET_LOG_TEXT_EVENT)
            return false;
        // The text is copied into a string because the event's pointer need not stay valid after
        // this call.
        lines.push_back(event.LogEvent.Text);
        // Returning true marks the event as handled, which keeps the logger from printing the text
        // as well.
        return true;
    }
    // Finds the text anywhere within a line, so callers may give just a part of the message. Lines
    // are kept until a test clears them, so a test that repeats a query clears them first.
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines)
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// Counts the end reports and remembers which node sent the latest one. It is reference counted:
// tests that drop it right after handing it to a node read it later through the node's reference.
class EndCounter : public scene::IAnimationEndCallBack
{
public:
    void OnAnimationEnd(scene::IAnimatedMeshSceneNode* node) override
    {
        ++calls;
        last = node;
    }
    int calls = 0;
    // A plain address for comparison; no reference is held on the node.
    scene::IAnimatedMeshSceneNode* last = nullptr;
};

// The device, scene and mesh builder shared by the tests. It owns the meshes it builds, while
// nodes belong to the scene's root and attribute sets to the test that exported them.
class AnimatedMeshNode : public ::testing::Test
{
protected:
    AnimatedMeshNode() : device(testsupport::createNullDevice()), smgr(device->getSceneManager())
    {
        device->setEventReceiver(&log);
        // Information is the lowest level let through here, so the warnings the joint tests look
        // for reach the collector.
        device->getLogger()->setLogLevel(ELL_INFORMATION);
        services = new strov::CStrovServices(device, nullptr);
        // With the timer stopped, getTime keeps returning the value set next. A range started by
        // setFrameLoop therefore begins at exactly NOW, however long the test takes.
        device->getTimer()->stop();
        device->getTimer()->setTime(NOW);
    }
    ~AnimatedMeshNode() override
    {
        // A mesh is forgotten before it is dropped because ranges and speeds are looked up by its
        // pointer, which must still be valid at that moment. Nodes still in the scene may hold
        // references of their own until removeAll.
        for (scene::ISkinnedMesh* mesh : meshes)
        {
            forgetSkinnedMesh(mesh);
            mesh->drop();
        }
        // The nodes go before the services and the device, since both the scene manager and its
        // root end with the device.
        smgr->getRootSceneNode()->removeAll();
        services->drop();
        // The receiver is a member of this fixture, so the device must not keep its address beyond
        // the fixture's life.
        device->setEventReceiver(nullptr);
        device->drop();
    }

    // A mesh of 100 frames (0 to 99) with one triangle. Joint "arm", a child of joint "root", moves
    // one frame's worth along x per frame and carries vertex 2 with it; "walk" names frames 0 to 20
    // and "run" 21 to 40.
    scene::ISkinnedMesh* skinnedMesh()
    {
        scene::ISkinnedMesh* mesh = smgr->createSkinnedMesh();
        scene::SSkinMeshBuffer* buffer = mesh->addMeshBuffer();
        buffer->Vertices_Standard.push_back(
            video::S3DVertex(0, 0, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 0, 0));
        buffer->Vertices_Standard.push_back(
            video::S3DVertex(0, 1, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 0, 1));
        buffer->Vertices_Standard.push_back(
            video::S3DVertex(1, 0, 0, 0, 0, -1, video::SColor(0xFFFFFFFF), 1, 0));
        // A single triangle over the three vertices. Only vertex 2, at x = 1, gets a weight below,
        // so the other two stay where they are.
        for (u16 i : {0, 1, 2})
            buffer->Indices.push_back(i);
        buffer->Material.MaterialType = video::EMT_SOLID;

        scene::ISkinnedMesh::SJoint* root = mesh->addJoint();
        root->Name = "root";
        scene::ISkinnedMesh::SJoint* arm = mesh->addJoint(root);
        arm->Name = "arm";
        // The engine counts frames up to the last key, that key's frame not included.
        for (f32 frame : {0.0f, 100.0f})
        {
            scene::ISkinnedMesh::SPositionKey* still = mesh->addPositionKey(root);
            still->frame = frame;
            still->position = core::vector3df(0, 0, 0);
            scene::ISkinnedMesh::SPositionKey* moving = mesh->addPositionKey(arm);
            moving->frame = frame;
            moving->position = core::vector3df(frame, 0, 0);
        }
        // Full strength on one joint makes the corner follow "arm" alone: it rests at x = 1, so at
        // frame 30 it is skinned to x = 31.
        scene::ISkinnedMesh::SWeight* weight = mesh->addWeight(arm);
        weight->buffer_id = 0;
        weight->vertex_id = 2;
        weight->strength = 1;
        // Finalizing works out the frame count and the skinning data from what was added, so
        // joints, keys and weights have to be complete by now.
        mesh->finalize();
        addNamedRange(mesh, "walk", 0, 20);
        addNamedRange(mesh, "run", 21, 40);
        // Keeps the creation reference for the destructor to drop; callers must not drop the mesh
        // themselves.
        meshes.push_back(mesh);
        return mesh;
    }

    // Makes a node under the scene's root. Passing null gives a node without a mesh, which the
    // payload tests use as an empty target to read into.
    CVelkAnimatedMeshSceneNode* node(scene::IAnimatedMesh* mesh)
    {
        CVelkAnimatedMeshSceneNode* created =
            new CVelkAnimatedMeshSceneNode(mesh, smgr->getRootSceneNode(), smgr, 7);
        // The root took its own reference when the node was added as its child, so the pointer
        // stays usable until the node is removed from the scene.
        created->drop();
        return created;
    }

    // The node's payload inside a payload chunk, as a document holds it.
    std::vector<u8> payloadOf(CVelkAnimatedMeshSceneNode* source, CVelkSerializer& out)
    {
        // The serializer comes from the caller so that its list of referenced files can be
        // examined after the bytes are taken.
        out.beginChunk(VCID_NODE_PAYLOAD);
        source->serialize(out);
        out.endChunk();
        return out.getBytes();
    }

    // Reads one payload chunk into an existing node, going through the chunk header as a document
    // reader would. A wrong chunk type fails the test and leaves the target untouched.
    void readPayload(const std::vector<u8>& bytes, CVelkAnimatedMeshSceneNode* target)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        // The deserializer goes on reading from the file after this, through a reference of its
        // own.
        file->drop();
        ASSERT_EQ(in->readChunkHeader(), VCID_NODE_PAYLOAD);
        in->readChunkBody([&] { target->deserialize(*in); });
        in->drop();
    }

    // Exports a node's attributes in one of two forms: without options the presentation set, with
    // speed as frames per second and the "Animation" choice; with options the engine set, with the
    // mesh name and the speed as stored. The caller drops the returned object.
    io::IAttributes* exported(scene::ISceneNode* source, bool engineSet = false)
    {
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
        io::SAttributeReadWriteOptions options;
        options.Flags = 8;
        source->serializeAttributes(attributes, engineSet ? &options : nullptr);
        return attributes;
    }

    // The x of the triangle's corner that joint "arm" carries, as last skinned.
    static f32 carriedCornerX(scene::ISkinnedMesh* mesh) { return mesh->getMeshBuffer(0)->getPosition(2).X; }

    // Declared before smgr because members are initialized in order of declaration and smgr is
    // fetched from the device.
    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    strov::CStrovServices* services;
    LogCollector log;
    // Meshes from skinnedMesh, each with one reference owned here. Meshes a test makes or loads in
    // another way are not in this list and have to be released by that test.
    std::vector<scene::ISkinnedMesh*> meshes;
};

// Frames at given times

struct SFrameCase
{
    const char* name;
    s32 begin;
    s32 end;
    // Frames per millisecond; a negative value plays from the end of the range to its beginning.
    f32 speed;
    bool looping;
    // Milliseconds from the start of the range to the animated moment. It may be negative, for a
    // time before the range began.
    s32 elapsed;
    f32 frame;
    // Whether the end callback is expected, which needs a range that is played once and has run
    // out.
    bool ended;
};

// The test framework finds this overload through the parameter's namespace and prints the case by
// name instead of dumping its bytes.
void PrintTo(const SFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameAtTime : public AnimatedMeshNode, public ::testing::WithParamInterface<SFrameCase>
{
};

TEST_P(FrameAtTime, FollowsTheTimeSinceTheRangeStarted)
{
    const SFrameCase& c = GetParam();
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    EndCounter* counter = new EndCounter();
    animated->setAnimationEndCallback(counter);
    // The node holds a reference by now, so the counter can still be read after this drop.
    counter->drop();
    animated->setAnimationSpeed(c.speed);
    animated->setLoopMode(c.looping);
    // Speed and loop mode are set first, so that the range starts at NOW with its final settings.
    ASSERT_TRUE(animated->setFrameLoop(c.begin, c.end));

    // A negative elapsed value converts to unsigned and the sum wraps back, so -100 gives 9900.
    animated->OnAnimate(NOW + c.elapsed);

    EXPECT_NEAR(animated->getFrameNr(), c.frame, 1e-4f);
    EXPECT_EQ(counter->calls, c.ended ? 1 : 0);
    if (c.ended)
    {
        EXPECT_EQ(counter->last, animated);
    }
}

// At 0.025 frames per millisecond, ten frames last 400 ms. After 500 ms a loop is 100 ms into its
// second round: 10 + 2.5 = 12.5, or 20 - 2.5 = 17.5 backwards. At -100 ms a loop stands 300 ms
// into a round, also 17.5, while a range played once waits on its start frame. Zero speed and
// one-frame ranges never report an end. At speed 1000 the range lasts a hundredth of a
// millisecond, which must not lead to a division by a length of zero.
INSTANTIATE_TEST_SUITE_P(
    AnimatedMeshNode, FrameAtTime,
    ::testing::Values(
        SFrameCase{"LoopMidway", 10, 20, 0.025f, true, 200, 15, false},
        SFrameCase{"LoopWrapsAfterItsLength", 10, 20, 0.025f, true, 400, 10, false},
        SFrameCase{"LoopSecondRound", 10, 20, 0.025f, true, 500, 12.5f, false},
        SFrameCase{"BackwardsLoopStartsAtTheEnd", 10, 20, -0.025f, true, 0, 20, false},
        SFrameCase{"BackwardsLoop", 10, 20, -0.025f, true, 100, 17.5f, false},
        SFrameCase{"LoopBeforeItsBeginCountsBackFromTheEnd", 10, 20, 0.025f, true, -100, 17.5f, false},
        SFrameCase{"OnceMidway", 10, 20, 0.025f, false, 200, 15, false},
        SFrameCase{"OnceStaysOnItsLastFrameAndReportsTheEnd", 10, 20, 0.025f, false, 600, 20, true},
        SFrameCase{"OnceBackwardsEndsOnTheStartFrame", 10, 20, -0.025f, false, 600, 10, true},
        SFrameCase{"OnceBeforeItsBeginShowsTheStartFrame", 10, 20, 0.025f, false, -100, 10, false},
        SFrameCase{"ZeroSpeedStaysOnTheStartFrame", 10, 20, 0, true, 300, 10, false},
        SFrameCase{"ZeroSpeedOnceNeverEnds", 10, 20, 0, false, 300, 10, false},
        SFrameCase{"OneFrameRange", 30, 30, 0.025f, false, 5000, 30, false},
        SFrameCase{"LoopShorterThanAMillisecond", 10, 20, 1000.0f, true, 7, 10, false}));

TEST_F(AnimatedMeshNode, TimeGoesOnAcrossTheClockWrap)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    animated->setAnimationSpeed(0.025f);
    // The range begins 256 ms before the 32-bit clock overflows.
    device->getTimer()->setTime(0xFFFFFF00u);
    animated->setFrameLoop(10, 20);

    animated->OnAnimate(0x64);

    // Unsigned subtraction gives 0x64 - 0xFFFFFF00 = 0x164, or 356 ms, so the frame is 10 + 8.9 =
    // 18.9. A signed or widened difference would land elsewhere.
    EXPECT_NEAR(animated->getFrameNr(), 10 + (0x164 % 400) * 0.025f, 1e-4f);
}

TEST_F(AnimatedMeshNode, LaterFramesOfARangePlayedOnceKeepReportingItsEnd)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    EndCounter* counter = new EndCounter();
    animated->setAnimationEndCallback(counter);
    counter->drop();
    animated->setAnimationSpeed(0.025f);
    animated->setLoopMode(false);
    animated->setFrameLoop(10, 20);

    animated->OnAnimate(NOW + 100);
    animated->OnAnimate(NOW + 400);
    animated->OnAnimate(NOW + 401);
    animated->OnAnimate(NOW + 900);

    // The range lasts 400 ms, so the call at 100 ms is silent and those at 400, 401 and 900 ms
    // each report. A callback that must act once has to guard against the repeats itself.
    EXPECT_EQ(counter->calls, 3);
}

TEST_F(AnimatedMeshNode, CurrentFrameMovesTheBeginTimeSoThatPlayingGoesOnFromIt)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    animated->setAnimationSpeed(0.025f);
    animated->setFrameLoop(10, 20);

    animated->setCurrentFrame(14);
    // Frame 14 is four frames into the range, and 4 / 0.025 = 160 ms. The node stores no separate
    // offset: it shifts its begin time back, and 40 ms later the usual calculation gives 200 ms
    // and frame 15.
    EXPECT_EQ(animated->getBeginTime(), NOW - 160);
    animated->OnAnimate(NOW + 40);
    EXPECT_NEAR(animated->getFrameNr(), 15, 1e-4f);

    // Backwards too: from frame 14 down to 10, then on from the end.
    animated->setAnimationSpeed(-0.025f);
    // Played backwards, frame 14 lies six frames from the end, so the begin time moves back 240
    // ms. At NOW + 240 that makes 480 ms, which is 80 ms into the next round: 20 - 2 = 18.
    animated->setCurrentFrame(14);
    animated->OnAnimate(NOW);
    EXPECT_NEAR(animated->getFrameNr(), 14, 1e-4f);
    animated->OnAnimate(NOW + 240);
    EXPECT_NEAR(animated->getFrameNr(), 18, 1e-4f);

    // A frame outside the range is clamped to its nearer end, here 20 and not the mesh's last
    // frame 99.
    animated->setCurrentFrame(95);
    EXPECT_EQ(animated->getFrameNr(), 20);
}

TEST_F(AnimatedMeshNode, ConstructionStartsTheClockAndTakesTheMeshSpeedAndFrames)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    // The speed has to be on the mesh before the node is made, because the constructor copies it.
    setMeshAnimationSpeed(mesh, 0.03f);
    CVelkAnimatedMeshSceneNode* animated = node(mesh);

    EXPECT_EQ(animated->getBeginTime(), NOW);
    EXPECT_EQ(mesh->getFrameCount(), 100u);
    EXPECT_EQ(animated->getStartFrame(), 0);
    // Frame numbers start at zero, so the last frame is one less than the frame count.
    EXPECT_EQ(animated->getEndFrame(), 99);
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.03f);
    EXPECT_EQ(animated->getMaterialCount(), 1u);
    EXPECT_EQ(animated->getMaterial(0).MaterialType, video::EMT_SOLID);

    // Without a mesh the node falls back to a speed of its own, a box of one unit each way and no
    // materials.
    CVelkAnimatedMeshSceneNode* plain = node(nullptr);
    EXPECT_FLOAT_EQ(plain->getAnimationSpeed(), 0.25f);
    EXPECT_EQ(plain->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(plain->getMaterialCount(), 0u);
}

// Frame loops

struct SLoopCase
{
    const char* name;
    s32 begin;
    s32 end;
    // The start and end frame expected once the given pair has been ordered and clamped to 0 to
    // 99.
    s32 start;
    s32 last;
};

void PrintTo(const SLoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameLoop : public AnimatedMeshNode, public ::testing::WithParamInterface<SLoopCase>
{
};

TEST_P(FrameLoop, IsClampedIntoTheMesh)
{
    const SLoopCase& c = GetParam();
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    // A negative speed shows that ordering the two ends leaves the direction of play alone.
    animated->setAnimationSpeed(-0.5f);

    ASSERT_TRUE(animated->setFrameLoop(c.begin, c.end));

    EXPECT_EQ(animated->getStartFrame(), c.start);
    EXPECT_EQ(animated->getEndFrame(), c.last);
    // Right after the call the node shows the start frame even though it plays backwards; the next
    // OnAnimate is what puts it on the end of the range.
    EXPECT_EQ(animated->getFrameNr(), static_cast<f32>(c.start));
    EXPECT_EQ(animated->getAnimationSpeed(), -0.5f);
}

// The pair is put in order and each end is clamped on its own: 400 and -20 become -20 and 400,
// then 0 and 99. A range wholly outside collapses to the nearest single frame, so 150 to 200
// becomes 99 to 99.
INSTANTIATE_TEST_SUITE_P(AnimatedMeshNode, FrameLoop,
                         ::testing::Values(SLoopCase{"Reversed", 30, 10, 10, 30},
                                           SLoopCase{"EndBeyondTheMesh", 0, 500, 0, 99},
                                           SLoopCase{"BeginBeforeTheMesh", -5, 3, 0, 3},
                                           SLoopCase{"WhollyBeyondTheMesh", 150, 200, 99, 99},
                                           SLoopCase{"WhollyBeforeTheMesh", -10, -5, 0, 0},
                                           SLoopCase{"ReversedAcrossBothEnds", 400, -20, 0, 99}));

TEST_F(AnimatedMeshNode, FrameLoopNeedsAMesh)
{
    CVelkAnimatedMeshSceneNode* animated = node(nullptr);
    // There is no frame count to clamp against, so the call is refused and the range stays at 0.
    EXPECT_FALSE(animated->setFrameLoop(0, 10));
    EXPECT_EQ(animated->getEndFrame(), 0);
}

// Attributes

TEST_F(AnimatedMeshNode, AnimationAttributeNamesTheRangeThatPlays)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    // A name is reported only if both ends match: 0 to 30 begins like "walk" but counts as "All".
    // One-frame ranges without a name are "None", and other unnamed ranges are "All".
    struct
    {
        s32 begin;
        s32 end;
        const char* animation;
    } cases[] = {{21, 40, "run"}, {0, 99, "All"}, {5, 5, "None"}, {0, 20, "walk"}, {0, 30, "All"}};
    for (const auto& c : cases)
    {
        animated->setFrameLoop(c.begin, c.end);
        io::IAttributes* attributes = exported(animated);
        EXPECT_STREQ(attributes->getAttributeAsString("Animation").c_str(), c.animation)
            << c.begin << "-" << c.end;
        core::array<core::stringc> literals;
        attributes->getAttributeEnumerationLiteralsOfEnumeration("Animation", literals);
        // The named ranges come first, in the order they were added, followed by the fixed
        // choices.
        ASSERT_EQ(literals.size(), 5u);
        EXPECT_EQ(literals[0], "walk");
        EXPECT_EQ(literals[1], "run");
        EXPECT_EQ(literals[2], "<edit>");
        EXPECT_EQ(literals[3], "All");
        EXPECT_EQ(literals[4], "None");
        attributes->drop();
    }
}

TEST_F(AnimatedMeshNode, RangesBeyondTheMeshMatchTheClampedFrameLoop)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    // The node clamps its own loop to 90 to 99, so the named range must be clamped in the same way
    // before comparing. Compared as stored, with its end at 400, it would never match.
    addNamedRange(mesh, "tail", 90, 400);
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setFrameLoop(90, 99);

    io::IAttributes* attributes = exported(animated);
    EXPECT_STREQ(attributes->getAttributeAsString("Animation").c_str(), "tail");
    attributes->drop();
}

TEST_F(AnimatedMeshNode, PresentationAttributesInOrder)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    animated->setAnimationSpeed(0.025f);
    // Looping is on by default, so switching it off shows that the exported value comes from the
    // node.
    animated->setLoopMode(false);
    io::IAttributes* attributes = exported(animated);

    std::vector<std::string> names;
    for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
        names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
    // The whole list is compared, so a new, missing or moved attribute fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Position", "Rotation", "Scale", "Visible", "Looping",
                                               "FramesPerSecond", "Animation"}));
    EXPECT_FLOAT_EQ(attributes->getAttributeAsFloat("FramesPerSecond"), 25);
    EXPECT_FALSE(attributes->getAttributeAsBool("Looping"));
    attributes->drop();
}

TEST_F(AnimatedMeshNode, EngineAttributesCarryTheMeshNameAndTheStoredSpeed)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    // The exported mesh name is the one the cache knows the mesh by, so the mesh has to be added
    // before the export.
    smgr->getMeshCache()->addMesh("hero.b3d", mesh);
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setAnimationSpeed(0.025f);
    animated->setReadOnlyMaterials(true);
    io::IAttributes* attributes = exported(animated, true);

    EXPECT_STREQ(attributes->getAttributeAsString("Mesh").c_str(), "hero.b3d");
    // The engine set holds the speed per millisecond as stored, without the factor of 1000 of the
    // presentation set.
    EXPECT_FLOAT_EQ(attributes->getAttributeAsFloat("FramesPerSecond"), 0.025f);
    EXPECT_TRUE(attributes->getAttributeAsBool("ReadOnlyMaterials"));
    EXPECT_TRUE(attributes->existsAttribute("Id"));
    EXPECT_FALSE(attributes->existsAttribute("Animation"));

    // Importing the engine set takes only the common attributes.
    attributes->setAttribute("Looping", false);
    attributes->setAttribute("FramesPerSecond", 3.0f);
    attributes->setAttribute("Position", core::vector3df(1, 2, 3));
    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    animated->deserializeAttributes(attributes, &options);
    EXPECT_TRUE(animated->getLoopMode());
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.025f);
    EXPECT_EQ(animated->getPosition(), core::vector3df(1, 2, 3));
    attributes->drop();
    // Releases the cache's reference; the fixture still holds its own.
    smgr->getMeshCache()->removeMesh(mesh);
}

TEST_F(AnimatedMeshNode, FramesPerSecondIsTheSpeedPerSecond)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    animated->setAnimationSpeed(0.025f);
    io::IAttributes* attributes = exported(animated);
    EXPECT_FLOAT_EQ(attributes->getAttributeAsFloat("FramesPerSecond"), 25);

    // Import divides by 1000: 50 frames per second become 0.05 frames per millisecond.
    attributes->setAttribute("FramesPerSecond", 50.0f);
    animated->deserializeAttributes(attributes);
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.05f);
    attributes->drop();
}

struct SImportCase
{
    const char* name;
    const char* animation;
    s32 start;
    s32 end;
    f32 speed;
};

void PrintTo(const SImportCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimationImport : public AnimatedMeshNode, public ::testing::WithParamInterface<SImportCase>
{
};

// The node plays "walk" (0 to 20) at 0.01 frames per millisecond from frame 12 on; "walk" would
// play at 0.03, "run" keeps the node's speed, the mesh's own speed is 0.02.
TEST_P(AnimationImport, SwitchesTheRangeByItsName)
{
    const SImportCase& c = GetParam();
    scene::ISkinnedMesh* mesh = skinnedMesh();
    // The range is changed in place through the returned pointer, so the node meets this speed
    // when it looks the name up during import.
    findNamedRange(mesh, "walk", false)->speed = 0.03f;
    setMeshAnimationSpeed(mesh, 0.02f);
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setFrameLoop(0, 20);
    animated->setAnimationSpeed(0.01f);
    // Frame 12 serves as a marker: had the import restarted the current range, the node would be
    // back on frame 0.
    animated->setCurrentFrame(12);
    io::IAttributes* attributes = exported(animated);

    // The other exported attributes stay as they are, including a FramesPerSecond of 10, which by
    // itself gives the node's speed of 0.01 again.
    attributes->setAttribute("Animation", c.animation);
    animated->deserializeAttributes(attributes);

    EXPECT_EQ(animated->getStartFrame(), c.start);
    EXPECT_EQ(animated->getEndFrame(), c.end);
    EXPECT_NEAR(animated->getAnimationSpeed(), c.speed, 1e-7f);
    // A row that expects the range 0 to 20 means that no switch took place, so the marker frame
    // must survive. A switch puts the node on the new range's start frame.
    const bool unchanged = c.start == 0 && c.end == 20;
    EXPECT_EQ(animated->getFrameNr(), unchanged ? 12.0f : static_cast<f32>(c.start));
    attributes->drop();
}

INSTANTIATE_TEST_SUITE_P(
    AnimatedMeshNode, AnimationImport,
    ::testing::Values(SImportCase{"CurrentRangeIsLeftAlone", "walk", 0, 20, 0.01f},
                      SImportCase{"RangeWithoutSpeedKeepsTheNodeSpeed", "run", 21, 40, 0.01f},
                      SImportCase{"AllPlaysEveryFrameAtTheMeshSpeed", "All", 0, 99, 0.02f},
                      SImportCase{"NoneStopsOnFrameZero", "None", 0, 0, 0.01f},
                      SImportCase{"EditChangesNothing", "<edit>", 0, 20, 0.01f},
                      SImportCase{"UnknownNameChangesNothing", "jump", 0, 20, 0.01f}));

TEST_F(AnimatedMeshNode, ImportingARangeWithASpeedTakesItAndAllKeepsAnAlmostFullLoop)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    findNamedRange(mesh, "run", false)->speed = 0.04f;
    setMeshAnimationSpeed(mesh, 0.02f);
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setAnimationSpeed(0.01f);
    io::IAttributes* attributes = exported(animated);

    attributes->setAttribute("Animation", "run");
    attributes->setAttribute("FramesPerSecond", 10.0f);
    animated->deserializeAttributes(attributes);
    EXPECT_EQ(animated->getStartFrame(), 21);
    // The set also asks for 10 frames per second, or 0.01, but the speed of the range switched to
    // wins.
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.04f);

    // A loop one frame short of the full mesh already counts as "All", so the import keeps its end
    // at 98. As nothing is switched, the mesh's 0.02 is not taken either and the speed comes from
    // FramesPerSecond: 10 / 1000 = 0.01.
    animated->setFrameLoop(0, 98);
    attributes->setAttribute("Animation", "All");
    animated->deserializeAttributes(attributes);
    EXPECT_EQ(animated->getEndFrame(), 98);
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.01f);
    attributes->drop();
}

// Joints

TEST_F(AnimatedMeshNode, JointNodesAreMadeOnDemandAsATreeUnderTheNode)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    EXPECT_EQ(animated->getJointCount(), 2u);
    EXPECT_TRUE(animated->getChildren().empty());

    // The first request builds the nodes for the whole skeleton, which is why "root" is available
    // afterwards and "arm" hangs below it.
    scene::IBoneSceneNode* arm = animated->getJointNode("arm");
    ASSERT_NE(arm, nullptr);
    // The suffix selects the overload taking an index; a plain 0 could also convert to a null name
    // and would be ambiguous.
    scene::IBoneSceneNode* root = animated->getJointNode(0u);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "root");
    EXPECT_EQ(root->getParent(), animated);
    EXPECT_EQ(arm->getParent(), root);
    EXPECT_EQ(arm->getBoneIndex(), 1u);
    EXPECT_EQ(animated->getChildren().size(), 1u);
    // Asking for a joint also turns joint updates on, in the mode where bones follow the
    // animation.
    EXPECT_EQ(animated->getJointMode(), scene::EJUOR_READ);
    // A repeated request returns the same node and does not build another one.
    EXPECT_EQ(animated->getJointNode(1u), arm);
}

TEST_F(AnimatedMeshNode, JointQueriesThatFindNothingWarn)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    EXPECT_EQ(animated->getJointNode("tail"), nullptr);
    EXPECT_TRUE(log.contains("Joint with specified name not found in skinned mesh.: tail"));
    EXPECT_EQ(animated->getJointNode(5u), nullptr);
    EXPECT_TRUE(log.contains("Joint not loaded into node"));

    // A bone taken away is no longer handed out.
    scene::IBoneSceneNode* arm = animated->getJointNode("arm");
    // "arm" is removed first because it is a child of "root" and would otherwise leave the scene
    // along with it.
    arm->getParent()->removeChild(arm);
    scene::IBoneSceneNode* root = animated->getJointNode("root");
    ASSERT_NE(root, nullptr);
    animated->removeChild(root);
    // Cleared so that the next match can only come from the query that follows.
    log.lines.clear();
    // A removed bone is not built again on request: the name exists in the mesh, but the node has
    // no bone for it, and the warning says so.
    EXPECT_EQ(animated->getJointNode("root"), nullptr);
    EXPECT_TRUE(log.contains("Joint was found in mesh, but is not loaded into node: root"));
    animated->setJointMode(scene::EJUOR_READ);
    // Rendering in reading mode updates the bones, so this checks that the removed ones are passed
    // over.
    animated->render();

    scene::SAnimatedMesh* frames = new scene::SAnimatedMesh();
    CVelkAnimatedMeshSceneNode* plain = node(frames);
    frames->drop();
    log.lines.clear();
    EXPECT_EQ(plain->getJointNode("arm"), nullptr);
    EXPECT_EQ(plain->getJointNode(0u), nullptr);
    EXPECT_EQ(plain->getJointCount(), 0u);
    // Both getJointNode calls warn, while getJointCount just returns zero without a message.
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.contains("No mesh, or mesh not of skinned mesh type"));
}

TEST_F(AnimatedMeshNode, ReadingJointsFollowsTheFrameAndControllingThemPosesTheMesh)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setAnimationSpeed(0.1f);
    animated->setFrameLoop(0, 99);
    scene::IBoneSceneNode* arm = animated->getJointNode("arm");
    ASSERT_NE(arm, nullptr);

    // 300 ms at 0.1 frames per millisecond is frame 30, so the bone stands at x = 30 and the
    // corner it carries at 31.
    animated->OnAnimate(NOW + 300);
    animated->render();
    EXPECT_NEAR(arm->getPosition().X, 30, 1e-3f);
    // Render must refresh absolute positions too, or things attached to a bone would lag behind
    // it.
    EXPECT_NEAR(arm->getAbsolutePosition().X, 30, 1e-3f);
    EXPECT_NEAR(carriedCornerX(mesh), 31, 1e-3f);
    EXPECT_NEAR(animated->getBoundingBox().MaxEdge.X, 31, 1e-3f);

    // In control mode the data flows the other way: the bone's position poses the mesh, and x = -4
    // puts the corner at -4 + 1 = -3.
    animated->setJointMode(scene::EJUOR_CONTROL);
    arm->setPosition(core::vector3df(-4, 0, 0));
    animated->render();
    EXPECT_NEAR(carriedCornerX(mesh), -3, 1e-3f);
    // The same pose again, after the mesh skinned it once already.
    arm->setPosition(core::vector3df(6, 0, 0));
    animated->render();
    EXPECT_NEAR(carriedCornerX(mesh), 7, 1e-3f);

    // Without joint updates the mesh follows its own keys again. The node is still on frame 30, so
    // the bone left at x = 6 no longer matters.
    animated->setJointMode(scene::EJUOR_NONE);
    animated->render();
    EXPECT_NEAR(carriedCornerX(mesh), 31, 1e-3f);
}

TEST_F(AnimatedMeshNode, NodesSharingAMeshEachDrawTheirOwnFrame)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    CVelkAnimatedMeshSceneNode* first = node(mesh);
    CVelkAnimatedMeshSceneNode* second = node(mesh);
    // Zero speed and one-frame ranges pin each node to its frame whatever time is passed in.
    first->setAnimationSpeed(0);
    second->setAnimationSpeed(0);
    first->setFrameLoop(10, 10);
    second->setFrameLoop(50, 50);

    // The mesh holds just one skinned pose at a time, so each render has to set it anew. Returning
    // to the first node catches a pose left over from the second: the corner must go 11, 51, 11.
    for (CVelkAnimatedMeshSceneNode* n : {first, second, first})
    {
        n->OnAnimate(NOW);
        n->render();
        EXPECT_NEAR(carriedCornerX(mesh), n->getFrameNr() + 1, 1e-3f);
    }
}

TEST_F(AnimatedMeshNode, TransitionsBlendFromTheOldPoseToTheNewRange)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    animated->setAnimationSpeed(0);
    animated->setFrameLoop(10, 10);
    // Brings the bones to frame 10, as the pose they hold when the range changes is what the blend
    // starts from.
    animated->animateJoints();
    scene::IBoneSceneNode* arm = animated->getJointNode("arm");
    ASSERT_NEAR(arm->getPosition().X, 10, 1e-3f);

    // Given in seconds and kept in milliseconds. It also switches to control mode, because the
    // blended bones have to pose the mesh.
    animated->setTransitionTime(0.5f);
    EXPECT_EQ(animated->getTransitionTime(), 500u);
    EXPECT_EQ(animated->getJointMode(), scene::EJUOR_CONTROL);
    // Setting a range while a transition time is in place starts the blend, at NOW.
    animated->setFrameLoop(50, 50);

    // 125 of 500 ms is a quarter of the way, so the bone stands at 10 + 0.25 * 40 = 20.
    animated->OnAnimate(NOW + 125);
    animated->animateJoints();
    EXPECT_NEAR(arm->getPosition().X, 20, 1e-3f);
    EXPECT_NEAR(arm->getAbsolutePosition().X, 20, 1e-3f);

    // Once the 500 ms are over the new range's pose shows unmixed.
    animated->OnAnimate(NOW + 501);
    animated->animateJoints();
    EXPECT_NEAR(arm->getPosition().X, 50, 1e-3f);

    // Without a time nothing blends: the new range's pose shows at once.
    animated->setTransitionTime(0);
    // Zero and negative arguments do not change the stored time, which stays at 500 ms.
    EXPECT_EQ(animated->getTransitionTime(), 500u);
    animated->setTransitionTime(-1);
    EXPECT_EQ(animated->getTransitionTime(), 500u);
}

TEST_F(AnimatedMeshNode, ShadowsNeedAStencilBuffer)
{
    CVelkAnimatedMeshSceneNode* animated = node(skinnedMesh());
    // When no shadow can be made the result is null and no child is left behind, so callers have
    // to check the returned pointer.
    EXPECT_EQ(animated->addShadowVolumeSceneNode(), nullptr);
    EXPECT_TRUE(animated->getChildren().empty());
}

// Drawing

TEST_F(AnimatedMeshNode, RegistersForThePassesOfItsMaterialsAndDrawsTheFrame)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    CVelkAnimatedMeshSceneNode* animated = node(mesh);
    animated->setAnimationSpeed(0);
    animated->setFrameLoop(40, 40);
    // Changes the node's copy of the material, which decides the pass it registers for.
    animated->getMaterial(0).MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
    // Nodes are culled against the active camera, so one is placed where it looks at the triangle.
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, -50));
    camera->setTarget(core::vector3df(0, 0, 0));

    smgr->drawAll();

    EXPECT_EQ(animated->getPassCount(), 1);
    // Frame 40 puts the carried corner at x = 41, and the node's box must have grown along with
    // the pose.
    EXPECT_NEAR(animated->getBoundingBox().MaxEdge.X, 41, 1e-3f);
    // The node's own material copies are what it draws with; the mesh keeps its own.
    EXPECT_EQ(mesh->getMeshBuffer(0)->getMaterial().MaterialType, video::EMT_SOLID);
    // An index past the last material still yields a material, here a solid one, so callers need
    // not check the index first.
    EXPECT_EQ(animated->getMaterial(3).MaterialType, video::EMT_SOLID);

    animated->setVisible(false);
    smgr->drawAll();
    // A hidden node does not register for drawing, so the second drawAll leaves the count at 1.
    EXPECT_EQ(animated->getPassCount(), 1);
}

// Reading and writing

TEST_F(AnimatedMeshNode, PayloadRoundTripsAndRecordsTheMeshForEmbedding)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    // The payload stores the mesh by its cache name alone. Without this entry there would be no
    // name to write and nothing to find when reading.
    smgr->getMeshCache()->addMesh("hero.b3d", mesh);
    CVelkAnimatedMeshSceneNode* source = node(mesh);
    source->setFrameLoop(21, 40);
    source->setAnimationSpeed(-0.04f);
    source->setLoopMode(false);
    source->setReadOnlyMaterials(true);
    source->setJointMode(scene::EJUOR_CONTROL);

    CVelkSerializer out;
    const std::vector<u8> bytes = payloadOf(source, out);
    // Writing the node also notes the mesh's name and kind in the serializer, which is where
    // embedding learns of the file.
    ASSERT_EQ(out.getReferencedFiles().size(), 1u);
    EXPECT_EQ(out.getReferencedFiles()[0].name, "hero.b3d");
    EXPECT_EQ(out.getReferencedFiles()[0].kind, VEK_ANIMATED_MESH);
    // chunk header, box, flag, reserved, frames, speed, joint mode, looping, reserved, name
    EXPECT_EQ(bytes.size(), 6u + 24 + 1 + 4 + 8 + 4 + 1 + 1 + 4 + 4 + 8);

    CVelkAnimatedMeshSceneNode* target = node(nullptr);
    readPayload(bytes, target);
    // The same pointer is expected, since the name is looked up in the cache and no second mesh is
    // loaded.
    EXPECT_EQ(target->getMesh(), mesh);
    EXPECT_EQ(target->getStartFrame(), 21);
    EXPECT_EQ(target->getEndFrame(), 40);
    EXPECT_FLOAT_EQ(target->getAnimationSpeed(), -0.04f);
    EXPECT_FALSE(target->getLoopMode());
    EXPECT_TRUE(target->isReadOnlyMaterials());
    EXPECT_EQ(target->getJointMode(), scene::EJUOR_CONTROL);
    // Reading a mode that uses joints builds the bones at once: the single child is "root", with
    // "arm" below it.
    EXPECT_EQ(target->getChildren().size(), 1u);

    CVelkSerializer again;
    // Writing the loaded node must give identical bytes, which also covers fields not compared
    // above.
    EXPECT_EQ(payloadOf(target, again), bytes);
    smgr->getMeshCache()->removeMesh(mesh);
}

struct SPayloadCase
{
    const char* name;
    s32 start;
    s32 end;
    f32 speed;
    // The raw byte as stored, which may lie outside the known modes.
    u8 jointMode;
    const char* mesh;
    // Expected
    bool hasMesh;
    s32 startFrame;
    s32 endFrame;
    scene::E_JOINT_UPDATE_ON_RENDER mode;
};

void PrintTo(const SPayloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadPayload : public AnimatedMeshNode, public ::testing::WithParamInterface<SPayloadCase>
{
};

TEST_P(BadPayload, ReadsWithoutHarm)
{
    const SPayloadCase& c = GetParam();
    scene::ISkinnedMesh* mesh = skinnedMesh();
    smgr->getMeshCache()->addMesh("hero.b3d", mesh);
    // A second cached mesh that is animated but not skinned. Each container takes a reference, so
    // the local ones are dropped straight away.
    scene::SAnimatedMesh* frames = new scene::SAnimatedMesh();
    scene::SMesh* still = new scene::SMesh();
    frames->addMesh(still);
    still->drop();
    smgr->getMeshCache()->addMesh("still.obj", frames);
    frames->drop();

    CVelkSerializer out;
    // The fields are written by hand so that they can hold values a node would not produce. Their
    // order and sizes have to follow the node's serialize, or the reader would take one field for
    // another.
    out.beginChunk(VCID_NODE_PAYLOAD);
    out.writeBox(core::aabbox3df(0, 0, 0, 1, 1, 1));
    out.writeBool(false);
    out.writeInt(0);
    out.writeInt(c.start);
    out.writeInt(c.end);
    out.writeFloat(c.speed);
    out.writeByte(c.jointMode);
    out.writeBool(true);
    out.writeInt(0);
    out.writeString(c.mesh);
    out.endChunk();

    CVelkAnimatedMeshSceneNode* target = node(nullptr);
    readPayload(out.getBytes(), target);
    EXPECT_EQ(target->getMesh() != nullptr, c.hasMesh);
    EXPECT_EQ(target->getStartFrame(), c.startFrame);
    EXPECT_EQ(target->getEndFrame(), c.endFrame);
    EXPECT_EQ(target->getJointMode(), c.mode);
    // NaN is not equal even to itself, so an equality check would fail whatever the node stored.
    if (!std::isnan(c.speed))
    {
        EXPECT_EQ(target->getAnimationSpeed(), c.speed);
    }
    // Long and short times check that no speed carries the frame out of the range. A frame that
    // came out as NaN would fail both comparisons as well.
    for (u32 t : {0u, 1u, 250u, 100000u})
    {
        target->OnAnimate(NOW + t);
        target->render();
        EXPECT_GE(target->getFrameNr(), static_cast<f32>(target->getStartFrame()));
        EXPECT_LE(target->getFrameNr(), static_cast<f32>(target->getEndFrame()));
    }
    smgr->getMeshCache()->removeMesh(mesh);
    smgr->getMeshCache()->removeMesh(frames);
}

// Stored ranges are ordered and clamped like those of setFrameLoop: 40 to -30 becomes 0 to 40.
// Bytes 0, 1 and 2 are the modes none, read and control, and the unknown 7 falls back to none. A
// name the cache does not have leaves the node without a mesh and with the range 0 to 0. The
// unskinned mesh has a single frame, so 0 to 5 shrinks to 0 to 0.
INSTANTIATE_TEST_SUITE_P(
    AnimatedMeshNode, BadPayload,
    ::testing::Values(
        SPayloadCase{"RangeBeyondTheMesh", 500, 900, 0.025f, 0, "hero.b3d", true, 99, 99, scene::EJUOR_NONE},
        SPayloadCase{"ReversedRange", 40, -30, 0.025f, 0, "hero.b3d", true, 0, 40, scene::EJUOR_NONE},
        SPayloadCase{"ZeroSpeed", 10, 20, 0, 0, "hero.b3d", true, 10, 20, scene::EJUOR_NONE},
        SPayloadCase{"NegativeSpeed", 10, 20, -3, 0, "hero.b3d", true, 10, 20, scene::EJUOR_NONE},
        SPayloadCase{"TinySpeed", 10, 20, 1e-30f, 0, "hero.b3d", true, 10, 20, scene::EJUOR_NONE},
        SPayloadCase{"UnreadableSpeed", 10, 20, std::nanf(""), 0, "hero.b3d", true, 10, 20,
                     scene::EJUOR_NONE},
        SPayloadCase{"UnknownJointMode", 10, 20, 0.025f, 7, "hero.b3d", true, 10, 20, scene::EJUOR_NONE},
        SPayloadCase{"ReadingJoints", 10, 20, 0.025f, 1, "hero.b3d", true, 10, 20, scene::EJUOR_READ},
        SPayloadCase{"MeshTheCacheDoesNotKnow", 10, 20, 0.025f, 0, "ghost.b3d", false, 0, 0,
                     scene::EJUOR_NONE},
        SPayloadCase{"NoMesh", 10, 20, 0.025f, 2, "", false, 0, 0, scene::EJUOR_CONTROL},
        SPayloadCase{"MeshThatIsNotSkinned", 0, 5, 0.025f, 2, "still.obj", true, 0, 0,
                     scene::EJUOR_CONTROL}));

TEST_F(AnimatedMeshNode, NodeRecordsRoundTripWithMaterialsAndWhatHangsOnTheBones)
{
    scene::ISkinnedMesh* mesh = skinnedMesh();
    smgr->getMeshCache()->addMesh("hero.b3d", mesh);
    CVelkAnimatedMeshSceneNode* source = node(mesh);
    source->setPosition(core::vector3df(4, 5, 6));
    source->setFrameLoop(21, 40);
    source->getMaterial(0).Wireframe = true;
    // Hung on a bone and not on the node itself, to see what becomes of such a child when the
    // bones are built anew. The bone holds the reference that keeps it alive.
    scene::ISceneNode* sword = new CVelkMeshSceneNode(nullptr, source->getJointNode("arm"), smgr, 99);
    sword->setName("sword");
    sword->drop();

    CVelkSerializer out;
    writeNode(out, source, smgr);
    // The new manager has an empty scene but shares the mesh cache, which is how the node read
    // there ends up with the very same mesh.
    scene::ISceneManager* other = smgr->createNewSceneManager(false);
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
    file->drop();
    ASSERT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(*in, other->getRootSceneNode(), other, 1);
    in->drop();

    ASSERT_EQ(other->getRootSceneNode()->getChildren().size(), 1u);
    scene::ISceneNode* read = *other->getRootSceneNode()->getChildren().begin();
    // The type is asserted before the cast below, which does no check of its own.
    ASSERT_EQ(read->getType(), VNT_ANIMATED_MESH);
    CVelkAnimatedMeshSceneNode* animated = static_cast<CVelkAnimatedMeshSceneNode*>(read);
    EXPECT_EQ(animated->getMesh(), mesh);
    EXPECT_EQ(animated->getPosition(), core::vector3df(4, 5, 6));
    EXPECT_EQ(animated->getStartFrame(), 21);
    EXPECT_EQ(animated->getEndFrame(), 40);
    EXPECT_TRUE(animated->getMaterial(0).Wireframe);
    EXPECT_EQ(animated->getJointMode(), scene::EJUOR_READ);
    // The bones are the node's own again; what hung on them hangs on the node.
    EXPECT_NE(animated->getJointNode("arm"), nullptr);
    scene::ISceneNode* readSword = other->getSceneNodeFromName("sword");
    ASSERT_NE(readSword, nullptr);
    EXPECT_EQ(readSword->getParent(), animated);
    // The second scene is released before the mesh leaves the cache, as its node still uses that
    // mesh.
    other->drop();
    smgr->getMeshCache()->removeMesh(mesh);
}

TEST_F(AnimatedMeshNode, MeshesThatAreNotSkinnedAreNotReferenced)
{
    scene::SAnimatedMesh* frames = new scene::SAnimatedMesh();
    scene::SMesh* still = new scene::SMesh();
    frames->addMesh(still);
    still->drop();
    // The mesh does have a cache name, so its absence from the payload is down to its type and not
    // to an unknown name.
    smgr->getMeshCache()->addMesh("still.obj", frames);
    CVelkAnimatedMeshSceneNode* source = node(frames);
    frames->drop();

    CVelkSerializer out;
    const std::vector<u8> bytes = payloadOf(source, out);
    EXPECT_TRUE(out.getReferencedFiles().empty());
    // The name is the last field, and an empty one consists of its four-byte length alone, so the
    // payload ends in four zero bytes.
    EXPECT_EQ(std::vector<u8>(bytes.end() - 4, bytes.end()), std::vector<u8>(4, 0));
    smgr->getMeshCache()->removeMesh(frames);
}

// Cloning

TEST_F(AnimatedMeshNode, ClonesPlayOnWithTheirOwnJoints)
{
    CVelkAnimatedMeshSceneNode* source = node(skinnedMesh());
    EndCounter* counter = new EndCounter();
    source->setAnimationEndCallback(counter);
    source->setAnimationSpeed(0.025f);
    source->setLoopMode(false);
    source->setFrameLoop(10, 20);
    source->setTransitionTime(0.25f);
    source->getMaterial(0).Wireframe = true;
    source->setName("hero");
    // Builds the source's bones before cloning, so that the checks below can show they are not
    // carried over.
    ASSERT_NE(source->getJointNode("arm"), nullptr);

    scene::ISceneNode* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getType(), VNT_ANIMATED_MESH);
    CVelkAnimatedMeshSceneNode* clone = static_cast<CVelkAnimatedMeshSceneNode*>(copy);
    // The clone joins the source's parent as its last child, and the parent owns it, so the test
    // does not drop it.
    EXPECT_EQ(*smgr->getRootSceneNode()->getChildren().getLast(), clone);
    EXPECT_STREQ(clone->getName(), "hero");
    EXPECT_EQ(clone->getStartFrame(), 10);
    EXPECT_EQ(clone->getEndFrame(), 20);
    // The shared begin time keeps both at the same frame, so the clone plays on where the source
    // is instead of starting over.
    EXPECT_EQ(clone->getBeginTime(), source->getBeginTime());
    EXPECT_EQ(clone->getTransitionTime(), 250u);
    EXPECT_EQ(clone->getJointMode(), scene::EJUOR_CONTROL);
    EXPECT_TRUE(clone->getMaterial(0).Wireframe);
    // Control mode is copied but the bones are not; the clone builds its own when one is asked
    // for.
    EXPECT_TRUE(clone->getChildren().empty());

    // Ten frames at 0.025 are over after 400 ms, so 1000 ms lies past the end. Only the clone is
    // animated, so the single report proves that it took over the callback and names itself as the
    // sender.
    clone->OnAnimate(NOW + 1000);
    EXPECT_EQ(counter->calls, 1);
    EXPECT_EQ(counter->last, clone);
    // Dropped only here because the counter is read just above and both nodes hold it from now on.
    counter->drop();

    scene::IBoneSceneNode* arm = clone->getJointNode("arm");
    ASSERT_NE(arm, nullptr);
    // Each node has bones of its own, so posing one does not move the other.
    EXPECT_NE(arm, source->getJointNode("arm"));
}

// The real character

std::string characterFolder()
{
    const char* cache = std::getenv("OSTRILO_ASSETS");
    // An unset variable and an empty one both lead to the default folder.
    const std::string base = cache && *cache ? cache : "/var/cache/ostrilo-assets";
    return base + "/usr/share/games/minetest/games/minetest_game/mods/player_api/models";
}

TEST_F(AnimatedMeshNode, CharacterWalksThroughItsNamedRange)
{
    const std::string path = characterFolder() + "/character.b3d";
    // The model is not part of the tests, so a machine without it skips this one instead of
    // failing.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path << " (scripts/setup fetches it)";
    scene::IAnimatedMesh* mesh = smgr->getMesh(path.c_str());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getMeshType(), scene::EAMT_SKINNED);
    EXPECT_EQ(mesh->getFrameCount(), 220u);
    scene::ISkinnedMesh* skinned = static_cast<scene::ISkinnedMesh*>(mesh);
    addNamedRange(skinned, "stand", 0, 79);
    // The speed is written to the range through the returned pointer, so the import below plays
    // "walk" at 0.03 whatever speed the mesh has.
    addNamedRange(skinned, "walk", 168, 187)->speed = 0.03f;

    CVelkAnimatedMeshSceneNode* character = node(mesh);
    io::IAttributes* attributes = exported(character);
    attributes->setAttribute("Animation", "walk");
    character->deserializeAttributes(attributes);
    attributes->drop();
    EXPECT_EQ(character->getStartFrame(), 168);
    EXPECT_EQ(character->getEndFrame(), 187);

    // A walking leg swings: its joint stands elsewhere a quarter of a stride later.
    scene::IBoneSceneNode* leg = character->getJointNode("Leg_Left");
    ASSERT_NE(leg, nullptr);
    std::vector<core::vector3df> rotations;
    // The 19 frames from 168 to 187 take about 633 ms at 0.03, so these times lie at the start,
    // roughly a quarter and roughly half of the range. The frames are 168, 172.98 and 177.99.
    for (u32 t : {0u, 166u, 333u})
    {
        character->OnAnimate(NOW + t);
        character->render();
        rotations.push_back(leg->getRotation());
    }
    EXPECT_NEAR(character->getFrameNr(), 168 + 333 * 0.03f, 1e-3f);
    // The tolerance of one degree keeps rounding noise from passing as a swing of the leg.
    EXPECT_FALSE(rotations[0].equals(rotations[1], 1.0f));
    EXPECT_FALSE(rotations[1].equals(rotations[2], 1.0f));
    // This mesh came from the loader and is not in the fixture's list, so the test forgets it
    // itself, before the cache gives up its reference.
    forgetSkinnedMesh(skinned);
    smgr->getMeshCache()->removeMesh(mesh);
}

} // namespace
