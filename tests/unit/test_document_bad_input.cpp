#include "AllocationCount.h"
#include "TestSupport.h"

#include "velklib/behaviours/CVelkAnimatorFollowPath.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

using namespace velk;
using irr::u8;

// A document is untrusted input: whatever its bytes, loading ends, reads only what is there and
// keeps what could be read.
namespace
{

// Bytes of peak memory per byte of a document of empty scenes: some 18 in a plain build; the address
// sanitizer's red zones and quarantine bring it to some 75.
#if defined(__SANITIZE_ADDRESS__)
constexpr double MEMORY_FACTOR_BOUND = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double MEMORY_FACTOR_BOUND = 200;
#else
constexpr double MEMORY_FACTOR_BOUND = 40;
#endif
#else
constexpr double MEMORY_FACTOR_BOUND = 40;
#endif

// A "Vm..." line of /proc/self/status, in bytes.
long statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
    {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size())) * 1024;
    }
    return -1;
}

// Starts a new measure of the peak resident memory; false where the system cannot.
bool resetPeakMemory()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.close();
    return static_cast<bool>(clearRefs);
}

class BadInput : public ::testing::Test
{
protected:
    BadInput() : device(testsupport::createNullDevice()) {}
    ~BadInput() override { device->drop(); }

    std::vector<u8> validDocument()
    {
        CVelkDocument doc(device, nullptr);
        doc.getSettings().title = "Damaged";
        doc.getSettings().image.imageFlags = 1;
        doc.getSettings().image.imageName = "pic.bmp";
        for (const char* name : {"One", "Two"})
        {
            CVelkScene* scene = doc.createScene(VST_3D);
            scene->setName(name);
            doc.addScene(scene);
            scene->drop();
        }
        doc.setStartSceneIndex(1);
        doc.setScript("x <- 1;");
        CVelkSerializer out;
        doc.serialize(out);
        const std::vector<u8> image = testsupport::tinyBmp(1, 2, 3);
        out.beginChunk(VCID_EMBEDDED_FILES);
        out.writeEmbeddedFile(VEK_IMAGE, "pic.bmp", image.data(), image.size());
        out.endChunk();
        return out.getBytes();
    }

    // Loads the bytes from a file claiming `claimedSize` bytes (the real size when 0) and returns
    // how many scenes arrived.
    irr::u32 loadScenes(const std::vector<u8>& bytes, long claimedSize = 0)
    {
        irr::io::IReadFile* memory = testsupport::memoryFile(bytes, "damaged.vlkd");
        irr::io::IReadFile* file = memory;
        if (claimedSize)
        {
            file = device->getFileSystem()->createLimitReadFile("archive", memory, 0, claimedSize);
            memory->drop();
        }
        CVelkDocument doc(device, nullptr);
        const irr::s32 result = doc.load(file);
        file->drop();
        EXPECT_TRUE(result == VLR_OK || result == VLR_NOT_A_DOCUMENT || result == VLR_NEWER_VERSION);
        // Whatever was read is usable.
        for (irr::u32 i = 0; i < doc.getSceneCount(); ++i)
            doc.getScene(static_cast<irr::s32>(i))->getBackgroundColor();
        EXPECT_LT(doc.getStartSceneIndex(),
                  std::max<irr::s32>(1, static_cast<irr::s32>(doc.getSceneCount())));
        return doc.getSceneCount();
    }

    irr::IrrlichtDevice* device;
};

TEST_F(BadInput, EveryTruncationLoadsWhatIsThere)
{
    const std::vector<u8> bytes = validDocument();
    ASSERT_EQ(loadScenes(bytes), 2u);
    irr::u32 previous = 0;
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        const irr::u32 scenes = loadScenes(std::vector<u8>(bytes.begin(), bytes.begin() + length));
        // A longer prefix never yields fewer scenes.
        EXPECT_GE(scenes, previous) << "prefix of " << length << " bytes";
        previous = scenes;
    }
}

TEST_F(BadInput, EveryCutIsReportedWithWhereTheFileEnds)
{
    const std::vector<u8> bytes = validDocument();
    CVelkDocument whole(device, nullptr);
    irr::io::IReadFile* file = testsupport::memoryFile(bytes, "whole.vlkd");
    ASSERT_EQ(whole.load(file), VLR_OK);
    file->drop();
    EXPECT_EQ(whole.getDamage(), "");

    // The document chunk's end: a file cut there is a document without embedded files, whole.
    const size_t documentEnd = 18 + (bytes[14] | bytes[15] << 8 | bytes[16] << 16 | bytes[17] << 24);
    // 12 bytes are a header without even a chunk id: no document at all.
    for (size_t length = 13; length < bytes.size(); ++length)
    {
        if (length == documentEnd)
            continue;
        CVelkDocument doc(device, nullptr);
        file = testsupport::memoryFile(std::vector<u8>(bytes.begin(), bytes.begin() + length), "cut.vlkd");
        doc.load(file);
        file->drop();
        const std::string expected =
            "the file is cut short: it ends at byte " + std::to_string(length) + ", inside the ";
        EXPECT_EQ(doc.getDamage().compare(0, expected.size(), expected), 0)
            << length << ": " << doc.getDamage();
    }
}

TEST_F(BadInput, ALengthReachingPastItsHolderIsReported)
{
    std::vector<u8> bytes = validDocument();
    // The start scene chunk leads the document chunk: id 1004 at byte 18, its length at 20.
    ASSERT_EQ(bytes[18] | bytes[19] << 8, VCID_START_SCENE);
    bytes[20] = bytes[21] = bytes[22] = 0xFF;
    CVelkDocument doc(device, nullptr);
    irr::io::IReadFile* file = testsupport::memoryFile(bytes, "damaged.vlkd");
    ASSERT_EQ(doc.load(file), VLR_OK);
    file->drop();
    const std::string& damage = doc.getDamage();
    EXPECT_NE(damage.find("the file is damaged: the start scene chunk (id 1004) at byte 18 claims "),
              std::string::npos)
        << damage;
    EXPECT_NE(damage.find("but the document chunk at byte 12 holding it has "), std::string::npos) << damage;

    // An embedded file cut short is named with how much of it is there.
    bytes = validDocument();
    bytes.resize(bytes.size() - 10);
    CVelkDocument cut(device, nullptr);
    file = testsupport::memoryFile(bytes, "cut.vlkd");
    cut.load(file);
    file->drop();
    EXPECT_NE(cut.getDamage().find("the embedded files chunk (id 12)"), std::string::npos) << cut.getDamage();
    EXPECT_NE(cut.getDamage().find("the embedded file \"pic.bmp\" has "), std::string::npos)
        << cut.getDamage();
}

// A node record whose length runs past the record holding it: the damage is reported, and the nodes
// read on the way belong to the scene or are let go (the sanitizer build watches for leaks).
TEST_F(BadInput, ANodeRecordReachingPastItsParentIsReportedAndNothingLeaks)
{
    std::vector<u8> bytes;
    {
        CVelkDocument doc(device, nullptr);
        CVelkScene* scene = doc.createScene(VST_3D);
        irr::scene::ISceneManager* smgr = scene->getSceneManager();
        auto* outer = new CVelkDummyTransformationSceneNode(smgr->getRootSceneNode(), smgr, 1);
        for (irr::s32 id = 2; id < 5; ++id)
            (new CVelkDummyTransformationSceneNode(outer, smgr, id))->drop();
        outer->drop();
        doc.addScene(scene);
        scene->drop();
        CVelkSerializer out;
        doc.serialize(out);
        bytes = out.getBytes();
    }
    // The last node record's header: its id, then its length.
    size_t last = 0;
    for (size_t i = 0; i + 6 <= bytes.size(); ++i)
    {
        if ((bytes[i] | bytes[i + 1] << 8) == VCID_NODE_RECORD)
            last = i;
    }
    ASSERT_GT(last, 0u);
    bytes[last + 3] = 0x40;
    CVelkDocument doc(device, nullptr);
    irr::io::IReadFile* file = testsupport::memoryFile(bytes, "overrun.vlkd");
    ASSERT_EQ(doc.load(file), VLR_OK);
    file->drop();
    EXPECT_NE(doc.getDamage().find("the node chunk (id 9)"), std::string::npos) << doc.getDamage();
    EXPECT_NE(doc.getDamage().find(" holding it has "), std::string::npos) << doc.getDamage();
}

// A node record that runs past its parent takes the records after it as its children: a path whose
// record overruns the scene's takes in the rider that follows it. However the tree comes out, once
// the behaviours have run the scene lets go of every node.
TEST_F(BadInput, AnOverrunThatPutsARiderUnderItsPathLetsEveryNodeGo)
{
    enum ERider
    {
        // The rider's record follows the path's: the path's record is made to overrun the scene's.
        NEXT_AND_OVERRUN,
        // The rider's record is stored under the path's.
        UNDER_THE_PATH,
        // The path follows itself.
        THE_PATH_ITSELF,
    };
    for (const ERider where : {NEXT_AND_OVERRUN, UNDER_THE_PATH, THE_PATH_ITSELF})
    {
        SCOPED_TRACE(where);
        std::vector<u8> bytes;
        {
            CVelkDocument doc(device, nullptr);
            CVelkScene* scene = doc.createScene(VST_3D);
            irr::scene::ISceneManager* smgr = scene->getSceneManager();
            irr::scene::ISceneNode* root = smgr->getRootSceneNode();
            auto* path = new CVelkPathSceneNode(root, smgr, 1);
            path->setName("route");
            irr::core::array<irr::core::vector3df> points;
            points.push_back({0, 0, 0});
            points.push_back({10, 0, 10});
            path->setControlPoints(points);
            irr::scene::ISceneNode* rider = path;
            if (where != THE_PATH_ITSELF)
            {
                rider = new CVelkDummyTransformationSceneNode(where == UNDER_THE_PATH ? path : root, smgr, 2);
                rider->setName("rider");
                rider->drop();
            }
            auto* follow = new CVelkAnimatorFollowPath(smgr);
            follow->setPathToFollow("route");
            rider->addAnimator(follow);
            follow->drop();
            path->drop();
            doc.addScene(scene);
            scene->drop();
            CVelkSerializer out;
            doc.serialize(out);
            bytes = out.getBytes();
        }
        if (where == NEXT_AND_OVERRUN)
        {
            // The path's record: the first node record after the scene root's.
            std::vector<size_t> records;
            for (size_t i = 0; i + 6 <= bytes.size(); ++i)
            {
                if ((bytes[i] | bytes[i + 1] << 8) == VCID_NODE_RECORD)
                    records.push_back(i);
            }
            ASSERT_GE(records.size(), 3u);
            bytes[records[1] + 5] = 0x40;
        }

        irr::scene::ISceneNode* path = nullptr;
        {
            CVelkDocument doc(device, nullptr);
            irr::io::IReadFile* file = testsupport::memoryFile(bytes, "rider.vlkd");
            ASSERT_EQ(doc.load(file), VLR_OK);
            file->drop();
            EXPECT_EQ(doc.getDamage().empty(), where != NEXT_AND_OVERRUN) << doc.getDamage();
            irr::scene::ISceneManager* smgr = doc.getScene(0)->getSceneManager();
            path = smgr->getSceneNodeFromName("route");
            irr::scene::ISceneNode* rider =
                where == THE_PATH_ITSELF ? path : smgr->getSceneNodeFromName("rider");
            ASSERT_TRUE(path && rider);
            EXPECT_TRUE(rider == path || rider->getParent() == path);
            // The first frame on a node only learns the node; then the rider rides. A copy made
            // meanwhile (as a script makes one) rides beside it, under the same parent.
            for (irr::u32 time = 0; time <= 2000; time += 1000)
            {
                smgr->getRootSceneNode()->OnAnimate(time);
                if (time == 1000)
                {
                    ASSERT_NE(rider->clone(), nullptr);
                }
            }
            EXPECT_NE(rider->getPosition(), irr::core::vector3df(0, 0, 0));
            path->grab();
        }
        // Ours is the last reference: the scene let go of the path and of everything in it.
        EXPECT_EQ(path->getReferenceCount(), 1);
        path->drop();
    }
}

TEST_F(BadInput, EveryDamagedByteIsSurvived)
{
    const std::vector<u8> bytes = validDocument();
    for (size_t at = 0; at < bytes.size(); ++at)
    {
        for (u8 value : {u8(0x00), u8(0x7F), u8(0x80), u8(0xFF)})
        {
            std::vector<u8> damaged = bytes;
            damaged[at] = value;
            loadScenes(damaged);
        }
    }
}

TEST_F(BadInput, DamagedFramesAndCounts)
{
    struct Case
    {
        const char* name;
        std::function<void(CVelkSerializer&)> write;
        irr::u32 scenes;
    };
    auto scene = [](CVelkSerializer& out, const char* name)
    {
        out.beginChunk(VCID_SCENE);
        out.writeInt(VST_3D);
        out.beginChunk(VCID_SCENE_NAME);
        out.writeString(name);
        out.writeUInt(0xFF000000);
        out.endChunk();
        out.endChunk();
    };
    const Case cases[] = {
        {"chunk length past the end of the file",
         [&](CVelkSerializer& out)
         {
             scene(out, "A");
             out.writeShort(VCID_SCENE);
             out.writeUInt(0x7FFFFFF0);
             out.writeInt(0);
         },
         2},
        {"chunk length of 0xFFFFFFFF",
         [&](CVelkSerializer& out)
         {
             out.writeShort(VCID_SETTINGS);
             out.writeUInt(0xFFFFFFFF);
             out.writeInt(1);
         },
         0},
        {"scene name longer than the cap",
         [&](CVelkSerializer& out)
         {
             out.beginChunk(VCID_SCENE);
             out.writeInt(VST_3D);
             out.beginChunk(VCID_SCENE_NAME);
             out.writeUInt(0xFFFFFFF0);
             out.endChunk();
             out.endChunk();
             scene(out, "B");
         },
         2},
        {"string length larger than the file",
         [&](CVelkSerializer& out)
         {
             out.beginChunk(VCID_SCRIPT);
             out.writeInt(0);
             out.writeUInt(VELK_MAX_STRING_LENGTH);
             out.writeBytes("abc", 3);
             out.endChunk();
             scene(out, "B");
         },
         1},
        {"sub-chunk longer than its parent",
         [&](CVelkSerializer& out)
         {
             out.beginChunk(VCID_SCENE);
             out.writeInt(VST_3D);
             out.writeShort(VCID_SCENE_NAME);
             out.writeUInt(1000);
             out.writeString("A");
             out.endChunk();
             scene(out, "B");
         },
         2},
        {"unknown chunks everywhere",
         [&](CVelkSerializer& out)
         {
             out.beginChunk(4242);
             out.writeInt(5);
             out.endChunk();
             out.beginChunk(VCID_SCENE);
             out.writeInt(VST_3D);
             out.beginChunk(VCID_SCENE_NAME);
             out.writeString("A");
             out.writeUInt(0);
             out.endChunk();
             out.beginChunk(777);
             out.endChunk();
             out.endChunk();
         },
         1},
        {"zero-length scene chunk",
         [&](CVelkSerializer& out)
         {
             out.beginChunk(VCID_SCENE);
             out.endChunk();
             scene(out, "B");
         },
         1},
        {"half a chunk header at the end",
         [&](CVelkSerializer& out)
         {
             scene(out, "A");
             out.writeShort(VCID_SCENE);
         },
         1},
    };
    for (const Case& c : cases)
    {
        CVelkSerializer out;
        out.writeHeader();
        out.beginChunk(VCID_DOCUMENT);
        c.write(out);
        out.endChunk();
        EXPECT_EQ(loadScenes(out.getBytes()), c.scenes) << c.name;
    }
}

TEST_F(BadInput, EmbeddedFileSizesOutsideTheChunk)
{
    for (irr::s32 size : {-1, -100000, 0x7FFFFFFF, 1 << 20})
    {
        CVelkSerializer out;
        out.writeHeader();
        out.beginChunk(VCID_DOCUMENT);
        out.endChunk();
        out.beginChunk(VCID_EMBEDDED_FILES);
        out.beginChunk(VCID_EMBEDDED_FILE);
        out.writeInt(VEK_IMAGE);
        out.writeString("odd.bmp");
        out.writeInt(size);
        const std::vector<u8> image = testsupport::tinyBmp(9, 9, 9);
        out.writeBytes(image.data(), image.size());
        out.endChunk();
        out.endChunk();
        loadScenes(out.getBytes());
        // A size beyond the record: the image is not all there, so it is left out, and said.
        CVelkDocument doc(device, nullptr);
        irr::io::IReadFile* file = testsupport::memoryFile(out.getBytes(), "odd.vlkd");
        doc.load(file);
        file->drop();
        if (size > static_cast<irr::s32>(image.size()))
        {
            EXPECT_EQ(findTexture(device->getVideoDriver(), "odd.bmp"), nullptr) << size;
            EXPECT_NE(doc.getDamage().find("the embedded file \"odd.bmp\" claims " + std::to_string(size) +
                                           " bytes, but its record holds " + std::to_string(image.size()) +
                                           "; it is left out"),
                      std::string::npos)
                << doc.getDamage();
        }
        else
            EXPECT_EQ(doc.getDamage(), "") << size;
        device->getVideoDriver()->removeAllTextures();
    }
}

TEST_F(BadInput, AFileClaimingMoreThanItHolds)
{
    // A window onto the executable whose trailer claims a size far beyond the file.
    const std::vector<u8> bytes = validDocument();
    EXPECT_EQ(loadScenes(bytes, 0x7FFFFFFFL), 2u);
    const std::vector<u8> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    loadScenes(half, 0x7FFFFFFFL);
}

TEST_F(BadInput, EmptyScenesCostMemoryInProportionToTheirBytes)
{
    // Each empty scene chunk is 10 bytes: its header and the kind.
    constexpr irr::u32 SCENES = 100000;
    CVelkSerializer out;
    out.writeHeader();
    out.beginChunk(VCID_DOCUMENT);
    for (irr::u32 i = 0; i < SCENES; ++i)
    {
        out.beginChunk(VCID_SCENE);
        out.writeInt(i % 2 ? VST_PANORAMA : VST_3D);
        out.endChunk();
    }
    // The last one has a name and a background.
    out.beginChunk(VCID_SCENE);
    out.writeInt(VST_3D);
    out.beginChunk(VCID_SCENE_NAME);
    out.writeString("Last");
    out.writeUInt(0xFF204060);
    out.endChunk();
    out.endChunk();
    out.endChunk();
    const std::vector<u8> bytes = out.getBytes();
    irr::io::IReadFile* file = testsupport::memoryFile(bytes, "empty-scenes.vlkd");

    CVelkDocument* doc = new CVelkDocument(device, nullptr);
    const bool measured = resetPeakMemory();
    const long before = statusBytes("VmRSS");
    const size_t allocatedBefore = testsupport::bytesAllocated();
    ASSERT_EQ(doc->load(file), VLR_OK);
    const size_t allocated = testsupport::bytesAllocated() - allocatedBefore;
    const long grown = statusBytes("VmHWM") - before;
    file->drop();
    ASSERT_EQ(doc->getSceneCount(), SCENES + 1);

    const double factor = static_cast<double>(grown) / static_cast<double>(bytes.size());
    const double allocatedFactor = static_cast<double>(allocated) / static_cast<double>(bytes.size());
    std::printf("%u empty scenes, %zu bytes: peak memory grew by %ld bytes (%.1f per byte), %zu bytes "
                "allocated (%.1f per byte)\n",
                SCENES, bytes.size(), grown, factor, allocated, allocatedFactor);
    // A scene manager for each scene would be some 800 bytes per byte of input. What the load allocates
    // (some 55 bytes per byte, most of it let go again at once) counts the same on every system and
    // however busy it is.
    EXPECT_LT(allocatedFactor, 200);
    if (measured)
    {
        EXPECT_LT(factor, MEMORY_FACTOR_BOUND);
    }

    // The scenes work as before once they are asked for their scene managers.
    CVelkScene* last = doc->getScene(static_cast<irr::s32>(SCENES));
    EXPECT_FALSE(last->hasSceneManager());
    EXPECT_EQ(last->getBackgroundColor().color, 0xFF204060u);
    irr::scene::ISceneManager* smgr = last->getSceneManager();
    ASSERT_NE(smgr, nullptr);
    EXPECT_EQ(last->getBackgroundColor().color, 0xFF204060u);
    EXPECT_TRUE(smgr->getRootSceneNode()->getChildren().empty());
    EXPECT_NE(doc->getScene(0)->getSceneManager(), smgr);
    doc->drop();
}

// A parent that counts how often it is given a child and searched for one.
class CCountingParent : public irr::scene::ISceneNode
{
public:
    using ISceneNode::ISceneNode;
    void render() override {}
    const irr::core::aabbox3df& getBoundingBox() const override { return box; }
    void addChild(irr::scene::ISceneNode* child) override
    {
        ++adds;
        ISceneNode::addChild(child);
    }
    bool removeChild(irr::scene::ISceneNode* child) override
    {
        ++removes;
        return ISceneNode::removeChild(child);
    }

    irr::core::aabbox3df box;
    irr::u32 adds = 0;
    irr::u32 removes = 0;
};

// Each node record is added to its parent once, and the work of loading a wide tree grows with its
// nodes: a parent of very many children is given each of them once (a child added again is first
// looked for among all its siblings, which made such a tree quadratic to load), and four times the
// children cost four times the memory. bench/record_scaling_bench times the same loads.
TEST_F(BadInput, WideTreesLoadWithTheSameWorkForEachNode)
{
    auto wideTree = [&](irr::scene::ISceneManager* smgr, irr::u32 children)
    {
        for (irr::u32 i = 0; i < children; ++i)
            (new CVelkDummyTransformationSceneNode(smgr->getRootSceneNode(), smgr, static_cast<irr::s32>(i)))
                ->drop();
    };
    constexpr irr::u32 CHILDREN = 10000;
    {
        // A record without a type only groups: its children come under the parent it is read into.
        irr::scene::ISceneManager* smgr = device->getSceneManager()->createNewSceneManager(false);
        wideTree(smgr, CHILDREN);
        CVelkSerializer out;
        writeNode(out, smgr->getRootSceneNode(), smgr);
        smgr->drop();
        irr::scene::ISceneManager* target = device->getSceneManager()->createNewSceneManager(false);
        auto* parent = new CCountingParent(target->getRootSceneNode(), target, -1);
        irr::io::IReadFile* file = testsupport::memoryFile(out.getBytes(), "group.vlkd");
        CVelkDeserializer in(file, device, nullptr);
        file->drop();
        ASSERT_EQ(in.readChunkHeader(), VCID_NODE_RECORD);
        readNodeRecord(in, parent, target, 1);
        EXPECT_EQ(parent->getChildren().size(), CHILDREN);
        EXPECT_EQ(parent->adds, CHILDREN);
        EXPECT_EQ(parent->removes, 0u);
        parent->drop();
        target->drop();
    }

    // Whole documents, under the scene root.
    auto documentOf = [&](irr::u32 children)
    {
        CVelkDocument doc(device, nullptr);
        CVelkScene* scene = doc.createScene(VST_3D);
        wideTree(scene->getSceneManager(), children);
        doc.addScene(scene);
        scene->drop();
        CVelkSerializer out;
        doc.serialize(out);
        return out.getBytes();
    };
    auto bytesToLoad = [&](const std::vector<u8>& bytes, irr::u32 children)
    {
        irr::io::IReadFile* file = testsupport::memoryFile(bytes, "wide.vlkd");
        CVelkDocument* doc = new CVelkDocument(device, nullptr);
        const size_t before = testsupport::bytesAllocated();
        EXPECT_EQ(doc->load(file), VLR_OK);
        const size_t allocated = testsupport::bytesAllocated() - before;
        file->drop();
        EXPECT_EQ(doc->getScene(0)->getSceneManager()->getRootSceneNode()->getChildren().size(), children);
        doc->drop();
        return allocated;
    };
    const size_t one = bytesToLoad(documentOf(CHILDREN), CHILDREN);
    const size_t four = bytesToLoad(documentOf(4 * CHILDREN), 4 * CHILDREN);
    std::printf("%u children: %zu bytes allocated, %u children: %zu (ratio %.2f)\n", CHILDREN, one,
                4 * CHILDREN, four, static_cast<double>(four) / static_cast<double>(one));
    EXPECT_LT(static_cast<double>(four), 4.4 * static_cast<double>(one));
}

// A string whose length claims more than its chunk holds costs no more than the bytes that are there:
// scenes whose names each claim 100 MB load with the memory of scenes with empty names. Making room
// for the whole claim (or a fixed slice of it) each time would allocate a gigabyte or more.
// bench/record_scaling_bench times the same loads.
TEST_F(BadInput, OverclaimedStringsCostOnlyTheirBytes)
{
    constexpr irr::u32 SCENES = 10000;
    auto documentOf = [&](irr::u32 nameLength)
    {
        CVelkSerializer out;
        out.writeHeader();
        out.beginChunk(VCID_DOCUMENT);
        for (irr::u32 i = 0; i < SCENES; ++i)
        {
            out.beginChunk(VCID_SCENE);
            out.writeInt(VST_3D);
            out.beginChunk(VCID_SCENE_NAME);
            out.writeUInt(nameLength);
            out.endChunk();
            out.endChunk();
        }
        out.endChunk();
        return out.getBytes();
    };
    auto bytesToLoad = [&](const std::vector<u8>& bytes)
    {
        irr::io::IReadFile* file = testsupport::memoryFile(bytes, "names.vlkd");
        CVelkDocument* doc = new CVelkDocument(device, nullptr);
        const size_t before = testsupport::bytesAllocated();
        doc->load(file);
        const size_t allocated = testsupport::bytesAllocated() - before;
        file->drop();
        EXPECT_EQ(doc->getSceneCount(), SCENES);
        doc->drop();
        return allocated;
    };
    const std::vector<u8> empty = documentOf(0);
    const std::vector<u8> claiming = documentOf(VELK_MAX_STRING_LENGTH);
    ASSERT_EQ(empty.size(), claiming.size());
    const size_t plain = bytesToLoad(empty);
    const size_t claimed = bytesToLoad(claiming);
    std::printf("%u scenes with empty names: %zu bytes allocated, with names claiming 100 MB: %zu\n", SCENES,
                plain, claimed);
    EXPECT_LT(static_cast<double>(claimed), 1.5 * static_cast<double>(plain));
}

} // namespace
