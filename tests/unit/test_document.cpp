/*
 * Exercises documents end to end on Irrlicht's null device: write/read round trips, load result
 * codes, tolerance for unusual layouts, embedded resources and file name resolution. Input bytes
 * come either from the fixture's sample document, serialized by the model, or from chunks put
 * together by hand when a test needs a layout the model does not produce. The bytes are wrapped in
 * a memory file and read back by a document or directly by a deserializer, and the result is
 * compared field by field, byte by byte or through recorded calls. Objects follow Irrlicht's
 * reference counting, so whoever creates one with new, or receives it through the fixture's
 * helpers, has to drop it.
 */
#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkPanoramaScene.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/IVelkResourceSink.h"
#include "velklib/engine/ImageDecoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace velk;
using irr::u8;
using testsupport::memoryFile;

namespace
{

// Google Test builds a new fixture for each test, so textures registered in one test's driver
// cannot leak into the next. Documents from sample() and load() belong to the test body, which
// drops them before the destructor releases the device.
class Document : public ::testing::Test
{
protected:
    Document() : device(testsupport::createNullDevice()) {}
    ~Document() override { device->drop(); }

    // A document with two 3D scenes, settings, a script and a start scene.
    // The sample whose settings name "art/splash.bmp" as their image, written without its files.
    void writeSampleWithSplashImage(CVelkSerializer& out)
    {
        // The caller's serializer stays usable afterwards, so a test can append an embedded files
        // chunk behind the document chunk in the same byte stream.
        CVelkDocument* doc = sample();
        doc->getSettings().image.imageFlags = 1;
        doc->getSettings().image.imageName = "art/splash.bmp";
        doc->serialize(out);
        doc->drop();
    }

    // Returns a document holding one reference, which the caller must drop. The two scenes get
    // different values so that swapped or merged scenes show up: for i = 1 the colour is
    // 0xFF102031, the camera goes from (2, 2, 3) to (4, 5, 7), option4 is 0.5 and flag1 is true.
    CVelkDocument* sample()
    {
        CVelkDocument* doc = new CVelkDocument(device, nullptr);
        doc->getSettings().title = "Tour";
        doc->getSettings().formatNumber = 3;
        doc->getSettings().window.width = 1024;
        doc->getSettings().window.flags[2] = true;
        doc->getSettings().image.imageFlags = 2;
        doc->getSettings().image.imageName = "#internal_lightmap_0";
        doc->getSettings().text.text = "Welcome";
        doc->getSettings().fullscreenWindow.depthBits = 24;
        const char* names[] = {"Hall", "Cellar"};
        for (int i = 0; i < 2; ++i)
        {
            CVelk3DScene* scene = static_cast<CVelk3DScene*>(doc->createScene(VST_3D));
            scene->setName(names[i]);
            scene->setBackgroundColor(irr::video::SColor(0xFF102030 + i));
            scene->setDefaultCamera({1.f + i, 2.f, 3.f}, {4.f, 5.f, 6.f + i});
            scene->getOptions().option4 = 0.25f * (i + 1);
            scene->getOptions().flag1 = i == 1;
            // The document takes its own reference here; the drop that follows gives up the one
            // createScene() returned, leaving the document as the owner.
            doc->addScene(scene);
            scene->drop();
        }
        // Index 1 is chosen because neither fallback yields it: an index past the list becomes 0
        // and a document without a start scene chunk reports -1.
        doc->setStartSceneIndex(1);
        doc->setScript("print(1)");
        return doc;
    }

    // Leaves the caller's reference to the document untouched, so the same document can be written
    // again or compared later.
    std::vector<u8> bytesOf(CVelkDocument* doc)
    {
        CVelkSerializer out;
        doc->serialize(out);
        // A non-zero count would mean a beginChunk() without its endChunk(). EXPECT is used since
        // ASSERT macros return without a value and do not compile in a function that returns one.
        EXPECT_EQ(out.openChunkCount(), 0u);
        return out.getBytes();
    }

    // Loads `bytes` into a fresh document and returns the load result.
    irr::s32 load(const std::vector<u8>& bytes, CVelkDocument*& doc)
    {
        // The document is handed out whatever the load result is, so the caller has to drop it
        // even when loading fails.
        doc = new CVelkDocument(device, nullptr);
        irr::io::IReadFile* file = memoryFile(bytes);
        const irr::s32 result = doc->load(file);
        file->drop();
        return result;
    }

    irr::IrrlichtDevice* device;
};

// Builds raw documents chunk by chunk, for layouts the model never writes.
struct RawDocument
{
    CVelkSerializer out;
    // Writes the header but opens no document chunk. documentOf() adds that chunk; leaving it out
    // is how a test places a scene chunk first.
    RawDocument(const char* version = "0220") { out.writeHeader(version); }
    // Writes the kind, then a name chunk nested in the scene chunk, which is where the reader
    // looks for the name and colour. Any kind is accepted, including ones that stand for no scene
    // type. Returning the object lets calls be chained in file order.
    RawDocument& scene(irr::s32 kind, const char* name, irr::u32 color)
    {
        out.beginChunk(VCID_SCENE);
        out.writeInt(kind);
        out.beginChunk(VCID_SCENE_NAME);
        out.writeString(name);
        out.writeUInt(color);
        out.endChunk();
        out.endChunk();
        return *this;
    }
    // The index is written unchecked, so tests can pass negative values or ones past the scene
    // list, before or after the scenes themselves.
    RawDocument& startScene(irr::s32 index)
    {
        out.beginChunk(VCID_START_SCENE);
        out.writeInt(index);
        out.endChunk();
        return *this;
    }
    std::vector<u8> bytes() const { return out.getBytes(); }
};

// Checks the result twice: named fields first, to give readable failures, then the whole byte
// stream, which also covers values not listed here.
TEST_F(Document, WriteThenReadGivesTheSameDocumentAndTheSameBytes)
{
    CVelkDocument* original = sample();
    const std::vector<u8> bytes = bytesOf(original);

    CVelkDocument* loaded = nullptr;
    ASSERT_EQ(load(bytes, loaded), VLR_OK);
    ASSERT_EQ(loaded->getSceneCount(), 2u);
    EXPECT_EQ(loaded->getStartSceneIndex(), 1);
    EXPECT_EQ(loaded->getStartScene(), loaded->getScene(1));
    EXPECT_EQ(loaded->getScript(), "print(1)");
    // load() gives the memory file no name of its own, so this is the name a document reports when
    // the caller supplies none.
    EXPECT_EQ(loaded->getFileName(), "archive");
    const SDocumentSettings& settings = loaded->getSettings();
    EXPECT_EQ(settings.title, "Tour");
    EXPECT_EQ(settings.formatNumber, 3);
    EXPECT_EQ(settings.window.width, 1024);
    EXPECT_TRUE(settings.window.flags[2]);
    EXPECT_FALSE(settings.window.flags[1]);
    EXPECT_EQ(settings.image.imageName, "#internal_lightmap_0");
    EXPECT_EQ(settings.text.text, "Welcome");
    EXPECT_EQ(settings.fullscreenWindow.depthBits, 24);
    // sample() does not set the driver type, so this checks that an untouched default also
    // survives the trip.
    EXPECT_EQ(settings.fullscreenWindow.driverType, 5);

    CVelk3DScene* cellar = static_cast<CVelk3DScene*>(loaded->getScene(1));
    EXPECT_EQ(cellar->getName(), "Cellar");
    EXPECT_EQ(cellar->getBackgroundColor().color, 0xFF102031u);
    EXPECT_EQ(cellar->getDefaultCameraPosition(), irr::core::vector3df(2, 2, 3));
    EXPECT_EQ(cellar->getDefaultCameraTarget(), irr::core::vector3df(4, 5, 7));
    EXPECT_FLOAT_EQ(cellar->getOptions().option4, 0.5f);
    EXPECT_TRUE(cellar->getOptions().flag1);
    // Each scene must own a separate scene manager, or the nodes of one would turn up in the
    // other.
    EXPECT_NE(cellar->getSceneManager(), loaded->getScene(0)->getSceneManager());

    // Writing the loaded document must reproduce the input exactly; a value lost on reading would
    // fall back to its default and change these bytes.
    EXPECT_EQ(bytesOf(loaded), bytes);
    loaded->drop();
    original->drop();
}

TEST_F(Document, WritesChunksInTheEditingToolsOrder)
{
    CVelkDocument* doc = sample();
    const std::vector<u8> bytes = bytesOf(doc);
    doc->drop();
    // Header, then the document chunk whose first sub-chunk is the start scene, then the settings.
    ASSERT_GT(bytes.size(), 30u);
    // memcmp over 12 bytes is needed because the header ends in four zero bytes, at which a string
    // comparison would stop.
    EXPECT_EQ(std::memcmp(bytes.data(), "vlkd0220\0\0\0\0", 12), 0);
    // Ids are 16 bits, low byte first, followed by a 32-bit length, so a chunk header takes 6
    // bytes. The document chunk at 12 therefore has its first sub-chunk at 18, and that one, with
    // 6 bytes of header and a 4-byte index, ends at 28 where the settings begin.
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), VCID_DOCUMENT);
    EXPECT_EQ(bytes[18] | (bytes[19] << 8), VCID_START_SCENE);
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), VCID_SETTINGS);
}

struct LoadCase
{
    const char* name;
    std::vector<u8> bytes;
    irr::s32 result;
    irr::u32 scenes;
};

std::vector<u8> withDocumentChunk(const char* header)
{
    // The header, then an empty document chunk (id 1, length 0). Sized once: GCC 12 at -O3 takes
    // appending to the 12 header bytes for a write past their end.
    std::vector<u8> bytes(12 + 6, 0);
    // Reads exactly 12 bytes, so the argument must be that long. The callers spell out the four
    // trailing zeros for this reason, as the literal's own terminator supplies just one.
    std::copy(header, header + 12, bytes.begin());
    // Sets the low byte of the id; its high byte and the four length bytes keep the zeros the
    // vector was filled with.
    bytes[12] = 1;
    return bytes;
}

TEST_F(Document, LoadResultCodes)
{
    // Versions are compared as whole numbers: 0100 and 0220 load, 0221 and 1000 are refused. The
    // 1000 row would catch a comparison of the later digits alone, since 000 is below 220. An
    // empty document chunk is valid and yields no scenes.
    const LoadCase cases[] = {
        {"wrong magic", {'v', 'l', 'k', 'x', '0', '2', '2', '0', 0, 0, 0, 0}, VLR_NOT_A_DOCUMENT, 0},
        {"empty file", {}, VLR_NOT_A_DOCUMENT, 0},
        {"first chunk is not the document", RawDocument().scene(0, "A", 0).bytes(), VLR_NOT_A_DOCUMENT, 0},
        {"newer version", withDocumentChunk("vlkd0221\0\0\0\0"), VLR_NEWER_VERSION, 0},
        {"newer in the first digit", withDocumentChunk("vlkd1000\0\0\0\0"), VLR_NEWER_VERSION, 0},
        {"older version", withDocumentChunk("vlkd0100\0\0\0\0"), VLR_OK, 0},
        {"same version", withDocumentChunk("vlkd0220\0\0\0\0"), VLR_OK, 0},
        {"capital D magic", withDocumentChunk("vlkD0220\0\0\0\0"), VLR_OK, 0},
    };
    for (const LoadCase& c : cases)
    {
        CVelkDocument* doc = nullptr;
        EXPECT_EQ(load(c.bytes, doc), c.result) << c.name;
        EXPECT_EQ(doc->getSceneCount(), c.scenes) << c.name;
        doc->drop();
    }
    // This document lives on the stack and is destroyed at the end of the scope, so it must not be
    // dropped.
    CVelkDocument doc(device, nullptr);
    EXPECT_EQ(doc.load(nullptr), VLR_NO_FILE);
}

// Appends to the caller's RawDocument and returns a copy of the bytes so far. More top-level
// chunks can be written to raw.out afterwards and fetched with bytes().
std::vector<u8> documentOf(RawDocument& raw, const std::function<void(RawDocument&)>& content)
{
    raw.out.beginChunk(VCID_DOCUMENT);
    content(raw);
    raw.out.endChunk();
    return raw.bytes();
}

TEST_F(Document, StartSceneIndexAndSceneKinds)
{
    struct Case
    {
        const char* name;
        std::function<void(RawDocument&)> content;
        irr::s32 startIndex;
        std::vector<const char*> names;
    };
    // The index is judged against the scenes actually kept, once all are read. With two scenes, 2
    // is past the end and becomes 0, while -3 is left as it is. Kind 7 produces no scene, so with
    // A, X and B in the file index 1 means B. A start scene chunk behind the scenes works the same
    // way.
    const Case cases[] = {
        {"index past the list becomes 0",
         [](RawDocument& r) { r.startScene(2).scene(0, "A", 0).scene(0, "B", 0); },
         0,
         {"A", "B"}},
        {"no start scene chunk", [](RawDocument& r) { r.scene(0, "A", 0); }, -1, {"A"}},
        {"negative index stays", [](RawDocument& r) { r.startScene(-3).scene(0, "A", 0); }, -3, {"A"}},
        {"unknown scene kind is skipped",
         [](RawDocument& r) { r.startScene(1).scene(0, "A", 0).scene(7, "X", 0).scene(0, "B", 0); },
         1,
         {"A", "B"}},
        {"start scene chunk after the scenes",
         [](RawDocument& r) { r.scene(0, "A", 0).scene(0, "B", 0).startScene(1); },
         1,
         {"A", "B"}},
    };
    for (const Case& c : cases)
    {
        // Needs to be new for each row, because documentOf() appends to whatever the object
        // already holds.
        RawDocument raw;
        CVelkDocument* doc = nullptr;
        ASSERT_EQ(load(documentOf(raw, c.content), doc), VLR_OK) << c.name;
        EXPECT_EQ(doc->getStartSceneIndex(), c.startIndex) << c.name;
        // Stops here on a wrong count, so the loop below does not ask for scenes that do not
        // exist.
        ASSERT_EQ(doc->getSceneCount(), c.names.size()) << c.name;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(doc->getScene(static_cast<irr::s32>(i))->getName(), c.names[i]) << c.name;
        doc->drop();
    }
}

TEST_F(Document, LoadingTwiceAppendsScenes)
{
    CVelkDocument* original = sample();
    const std::vector<u8> bytes = bytesOf(original);
    original->drop();
    CVelkDocument* doc = nullptr;
    ASSERT_EQ(load(bytes, doc), VLR_OK);
    // The fixture's load() would create another document, so the second read goes to the existing
    // one directly. Loading does not clear earlier scenes: the new Hall and Cellar land at indexes
    // 2 and 3.
    irr::io::IReadFile* file = memoryFile(bytes);
    EXPECT_EQ(doc->load(file), VLR_OK);
    file->drop();
    EXPECT_EQ(doc->getSceneCount(), 4u);
    EXPECT_EQ(doc->getScene(2)->getName(), "Hall");
    doc->drop();
}

TEST_F(Document, SceneRecordWithoutNameChunkKeepsEmptyNameAndBlack)
{
    RawDocument raw;
    const std::vector<u8> bytes = documentOf(raw,
                                             [](RawDocument& r)
                                             {
                                                 // Puts the camera chunk straight after the kind,
                                                 // where the name chunk normally stands. The reader
                                                 // has to notice the different id and still process
                                                 // the chunk instead of swallowing it.
                                                 r.out.beginChunk(VCID_SCENE);
                                                 r.out.writeInt(0);
                                                 r.out.beginChunk(VCID_DEFAULT_CAMERA);
                                                 r.out.writeVector3({7, 8, 9});
                                                 r.out.writeVector3({1, 1, 1});
                                                 r.out.endChunk();
                                                 r.out.endChunk();
                                             });
    CVelkDocument* doc = nullptr;
    ASSERT_EQ(load(bytes, doc), VLR_OK);
    ASSERT_EQ(doc->getSceneCount(), 1u);
    CVelk3DScene* scene = static_cast<CVelk3DScene*>(doc->getScene(0));
    EXPECT_EQ(scene->getName(), "");
    EXPECT_EQ(scene->getBackgroundColor().color, 0u);
    // The chunk that was not a name chunk is read as the record's first chunk.
    EXPECT_EQ(scene->getDefaultCameraPosition(), irr::core::vector3df(7, 8, 9));
    doc->drop();
}

TEST_F(Document, NodesOnlyReadKeepsNameOptionsAndCamera)
{
    CVelkDocument* doc = sample();
    CVelkSerializer out;
    // Serializes the second scene alone, whose camera and options differ from the defaults, so any
    // value wrongly taken over would be visible below.
    doc->getScene(1)->serialize(out);
    doc->drop();

    CVelk3DScene scene(nullptr);
    scene.setName("Mine");
    irr::io::IReadFile* file = memoryFile(out.getBytes());
    // The deserializer keeps its own reference to the file, which is why the test can drop its one
    // right away and go on reading.
    CVelkDeserializer in(file, device, nullptr);
    file->drop();
    // With true as the second argument the scene's name, options and camera in the stream are
    // passed over. The stream holds "Cellar", position (2, 2, 3) and option4 0.5, whereas the
    // target keeps "Mine", the origin and its default 0.8.
    scene.deserialize(in, true);
    EXPECT_EQ(scene.getName(), "Mine");
    EXPECT_EQ(scene.getDefaultCameraPosition(), irr::core::vector3df(0, 0, 0));
    EXPECT_EQ(scene.getOptions().option1, 4);
    EXPECT_FLOAT_EQ(scene.getOptions().option4, 0.8f);
    EXPECT_TRUE(scene.getOptions().flag2);
    // Skipped values must still be consumed: ending exactly at the last byte lets a caller
    // continue with whatever follows the scene.
    EXPECT_EQ(in.getPosition(), static_cast<long>(out.getBytes().size()));
}

TEST_F(Document, EmbeddedImagesAreRegisteredBeforeScenesAndNeverReplaced)
{
    CVelkSerializer out;
    writeSampleWithSplashImage(out);
    const std::vector<u8> red = testsupport::tinyBmp(255, 0, 0);
    // These files follow the document chunk in the stream, yet the settings inside that chunk
    // refer to one of them, so the loader has to register embedded files before it reads the
    // document's content.
    out.beginChunk(VCID_EMBEDDED_FILES);
    out.writeEmbeddedFile(VEK_IMAGE, "art/splash.bmp", red.data(), red.size());
    out.writeEmbeddedFile(VEK_IMAGE | VEK_SOUND, "art/other.bmp", red.data(), red.size());
    // Twenty bytes cover the 14-byte BMP file header and just part of the info header, so the name
    // is known but the image cannot be decoded.
    out.writeEmbeddedFile(VEK_IMAGE, "art/broken.bmp", red.data(), 20);
    out.endChunk();

    CVelkDocument* loaded = nullptr;
    ASSERT_EQ(load(out.getBytes(), loaded), VLR_OK);
    irr::video::ITexture* splash = findTexture(device->getVideoDriver(), "art/splash.bmp");
    // The null driver registers a texture only when the image decoded.
    ASSERT_NE(splash, nullptr);
    // Those no scene names become textures when first asked for.
    std::string error;
    // The order matters: findTexture() looks among registered textures, while getTextureSafely()
    // decodes the embedded image and registers it, after which this check would fail.
    EXPECT_EQ(findTexture(device->getVideoDriver(), "art/other.bmp"), nullptr);
    EXPECT_NE(getTextureSafely(device->getVideoDriver(), device->getFileSystem(), "art/other.bmp", error),
              nullptr);
    EXPECT_EQ(getTextureSafely(device->getVideoDriver(), device->getFileSystem(), "art/broken.bmp", error),
              nullptr);
    // The settings' image reference found the embedded texture by its name.
    EXPECT_EQ(loaded->getSettings().image.imageName, "art/splash.bmp");

    // A second document embedding another image under the same name leaves the first one in place.
    const irr::u32 count = textureCount(device->getVideoDriver());
    // The count above already includes art/other.bmp, made a texture on request earlier. Loading
    // the same bytes again must add nothing, and the unchanged pointer shows that the texture
    // other users may hold was not swapped.
    CVelkDocument* again = nullptr;
    ASSERT_EQ(load(out.getBytes(), again), VLR_OK);
    EXPECT_EQ(textureCount(device->getVideoDriver()), count);
    EXPECT_EQ(findTexture(device->getVideoDriver(), "art/splash.bmp"), splash);
    again->drop();
    loaded->drop();
}

// Keeps the names of what a document hands over and makes nothing.
class RecordingResources : public IVelkResourceSink
{
public:
    // One entry per call, in call order, so a test can compare sequence as well as content. The
    // takes... questions are not recorded.
    std::vector<std::string> calls;
    // Names that count as registered already.
    std::set<std::string> knownImages;
    std::set<std::string> knownSounds;

    // Returning null for each texture means the load has to finish without any.
    irr::video::ITexture* getTexture(const irr::core::stringc& name) override
    {
        calls.push_back(std::string("texture ") + name.c_str());
        return nullptr;
    }
    // Asked before an image is handed over; false for a known name keeps addImage() from being
    // called for it.
    bool takesImage(const irr::core::stringc& name) override { return !knownImages.count(name.c_str()); }
    void addImage(const irr::core::stringc& name, irr::io::IReadFile* file, long offset,
                  irr::u32 size) override
    {
        // The window must hold the image's own bytes: a BMP starts with "BM".
        char magic[2] = {0, 0};
        // An image arrives as a position and size within an open file, not as a buffer. Checking
        // the first two bytes proves the offset points at the image data and not at the name or
        // size stored before it.
        file->seek(offset);
        file->read(magic, 2);
        calls.push_back(std::string("image ") + name.c_str() + " " + std::to_string(size) + " " +
                        std::string(magic, 2));
    }
    bool takesSound(const irr::core::stringc& name) override { return !knownSounds.count(name.c_str()); }
    void addSound(const irr::core::stringc& name, const u8*, irr::u32 size) override
    {
        calls.push_back(std::string("sound ") + name.c_str() + " " + std::to_string(size));
    }
    bool takesAnimatedMesh(const irr::core::stringc&) override { return true; }
    irr::scene::ISkinnedMesh* createSkinnedMesh() override
    {
        // The null result tells the loader there is no mesh to fill, so addAnimatedMesh() is not
        // expected to follow.
        calls.push_back("new mesh");
        return nullptr;
    }
    void addAnimatedMesh(const irr::core::stringc& name, irr::scene::ISkinnedMesh*) override
    {
        calls.push_back(std::string("mesh ") + name.c_str());
    }
};

TEST_F(Document, ResourcesGoToTheSinkTheReaderIsHandedAndTheEngineDoesNoWork)
{
    CVelkSerializer out;
    writeSampleWithSplashImage(out);
    const std::vector<u8> red = testsupport::tinyBmp(255, 0, 0);
    out.beginChunk(VCID_EMBEDDED_FILES);
    out.writeEmbeddedFile(VEK_IMAGE, "art/splash.bmp", red.data(), red.size());
    // Image and sound under a name whose image is known: the sound is taken.
    out.writeEmbeddedFile(VEK_IMAGE | VEK_SOUND, "known.bmp", red.data(), red.size());
    // This name is listed in knownSounds, so the entry must leave no trace in the recorded calls.
    out.writeEmbeddedFile(VEK_SOUND, "known.wav", red.data(), red.size());
    out.writeEmbeddedFile(VEK_ANIMATED_MESH, "hero.b3d", red.data(), red.size());
    // A size that claims more than the chunk holds hands over only what is there.
    out.beginChunk(VCID_EMBEDDED_FILE);
    // Written field by field because writeEmbeddedFile() stores the size it is given along with
    // that many bytes. Here the record claims 100000000 bytes but holds three, and the sink must
    // be told 3.
    out.writeInt(VEK_SOUND);
    out.writeString("short.wav");
    out.writeInt(100000000);
    out.writeBytes("abc", 3);
    out.endChunk();
    out.endChunk();

    // The test owns this reference and keeps it past the load, as the recorded calls are read
    // after the document is gone.
    RecordingResources* resources = new RecordingResources();
    resources->knownImages = {"known.bmp"};
    resources->knownSounds = {"known.wav"};
    // Counts taken before the load serve as the baseline: with a sink supplied, the driver and the
    // mesh cache must end up exactly as they were.
    const irr::u32 textures = device->getVideoDriver()->getTextureCount();
    const irr::u32 meshes = device->getSceneManager()->getMeshCache()->getMeshCount();
    CVelkDocument* loaded = new CVelkDocument(device, nullptr);
    irr::io::IReadFile* file = memoryFile(out.getBytes());
    ASSERT_EQ(loaded->load(file, resources), VLR_OK);
    file->drop();
    EXPECT_EQ(loaded->getSceneCount(), 2u);
    loaded->drop();

    // Traced by entry: the splash image is taken, known.bmp is refused as an image but taken as a
    // sound, known.wav is refused, hero.b3d stops after the mesh request, and short.wav passes its
    // three real bytes. The texture request from the settings comes last, once the embedded files
    // are through.
    const std::vector<std::string> expected = {"image art/splash.bmp " + std::to_string(red.size()) + " BM",
                                               "sound known.bmp " + std::to_string(red.size()), "new mesh",
                                               "sound short.wav 3", "texture art/splash.bmp"};
    EXPECT_EQ(resources->calls, expected);
    EXPECT_EQ(device->getVideoDriver()->getTextureCount(), textures);
    EXPECT_EQ(device->getSceneManager()->getMeshCache()->getMeshCount(), meshes);
    resources->drop();
}

TEST_F(Document, EmbeddedFilesAfterAnUnknownTopLevelChunkAreIgnored)
{
    RawDocument raw;
    // The returned bytes are ignored on purpose: the call is made to fill raw, and further chunks
    // are appended before bytes() is read.
    documentOf(raw, [](RawDocument& r) { r.scene(0, "A", 0); });
    // An unknown id at the top level ends the reading there. The scene before it is kept and the
    // load still succeeds, but the embedded image behind it is not reached.
    raw.out.beginChunk(99);
    raw.out.endChunk();
    const std::vector<u8> image = testsupport::tinyBmp(0, 0, 255);
    raw.out.beginChunk(VCID_EMBEDDED_FILES);
    raw.out.writeEmbeddedFile(VEK_IMAGE, "late.bmp", image.data(), image.size());
    raw.out.endChunk();
    CVelkDocument* doc = nullptr;
    ASSERT_EQ(load(raw.bytes(), doc), VLR_OK);
    EXPECT_EQ(doc->getSceneCount(), 1u);
    EXPECT_EQ(device->getVideoDriver()->findTexture("late.bmp"), nullptr);
    doc->drop();
}

TEST_F(Document, StringsLongerThanTheCapConsumeOnlyTheirLength)
{
    CVelkSerializer out;
    // A length one above the cap, with no characters after it. The reader skips just the four
    // length bytes and leaves the target as it was, so the next integer read is 77; skipping the
    // claimed length would run past it.
    out.writeUInt(VELK_MAX_STRING_LENGTH + 1);
    out.writeInt(77);
    out.writeUInt(0);
    out.writeString("abc");
    irr::io::IReadFile* file = memoryFile(out.getBytes());
    CVelkDeserializer in(file, device, nullptr);
    file->drop();
    irr::core::stringc text = "kept";
    in.readString(text);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(in.readInt(), 77);
    text = "x";
    // Unlike an oversized length, a length of zero is a valid empty string and clears the target.
    in.readString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.readString(), "abc");
    // A length that runs past the data reads nothing and leaves the target alone.
    text = "kept";
    in.rewind();
    in.seek(4);
    EXPECT_EQ(in.readInt(), 77);
    in.seek(8);
    in.readString(text);
    EXPECT_EQ(text, "");
}

TEST_F(Document, FileNamesResolveAgainstTheDocumentFolder)
{
    struct Case
    {
        const char* document;
        const char* stored;
        const char* resolved;
    };
    // Relative names are joined to the document's folder, whose backslashes become slashes; a
    // document name without a folder adds nothing. Empty names, absolute paths and names with text
    // after "#" come back unchanged, so d:\\x.png keeps its backslash. A lone "#" or "d:" has
    // nothing behind the marker and is treated as an ordinary relative name.
    const Case cases[] = {
        {"c:\\docs\\a", "tex/a.jpg", "c:/docs/tex/a.jpg"},
        {"/home/u/show.vlkd", "tex/a.jpg", "/home/u/tex/a.jpg"},
        {"archive", "tex/a.jpg", "tex/a.jpg"},
        {"/home/u/show.vlkd", "", ""},
        {"/home/u/show.vlkd", "#internal_lightmap_3", "#internal_lightmap_3"},
        {"/home/u/show.vlkd", "#", "/home/u/#"},
        {"/home/u/show.vlkd", "d:\\x.png", "d:\\x.png"},
        {"/home/u/show.vlkd", "d:", "/home/u/d:"},
        {"/home/u/show.vlkd", "/usr/share/tex.png", "/usr/share/tex.png"},
    };
    for (const Case& c : cases)
    {
        CVelkSerializer out;
        out.writeString(c.stored);
        // The second argument names the memory file, and the deserializer derives the document
        // folder from that name.
        irr::io::IReadFile* file = memoryFile(out.getBytes(), c.document);
        CVelkDeserializer in(file, device, nullptr);
        file->drop();
        EXPECT_EQ(in.readFileName(), c.resolved) << c.document << " + " << c.stored;
    }
}

// A file archive that holds nothing and counts the files asked of it: every file the engine opens is
// asked of its archives first.
class CountingArchive : public irr::io::IFileArchive
{
public:
    // The file list is created with a reference that belongs to this archive, so the destructor
    // drops it.
    explicit CountingArchive(irr::io::IFileSystem* fs) : m_list(fs->createEmptyFileList("", true, true)) {}
    ~CountingArchive() override { m_list->drop(); }
    irr::io::IReadFile* createAndOpenFile(const irr::io::path&) override
    {
        // Counts the attempt and reports no file, so the engine carries on with its other places
        // and the lookup behaves as it would without this archive.
        ++opens;
        return nullptr;
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override
    {
        ++opens;
        return nullptr;
    }
    const irr::io::IFileList* getFileList() const override { return m_list; }

    irr::u32 opens = 0;

private:
    irr::io::IFileList* m_list;
};

TEST_F(Document, AMissingTextureIsLookedForOncePerLoad)
{
    // Panorama scenes, each naming the same texture, which does not exist.
    auto documentNaming = [](irr::u32 references)
    {
        RawDocument raw;
        return documentOf(raw,
                          [&](RawDocument& r)
                          {
                              for (irr::u32 i = 0; i < references; ++i)
                              {
                                  r.out.beginChunk(VCID_SCENE);
                                  r.out.writeInt(VST_PANORAMA);
                                  r.out.beginChunk(VCID_PANORAMA_TEXTURE);
                                  r.out.writeString("no-such-texture.png");
                                  r.out.endChunk();
                                  r.out.endChunk();
                              }
                          });
    };
    irr::io::IFileSystem* fs = device->getFileSystem();
    auto opensToLoad = [&](const std::vector<u8>& bytes, irr::u32 scenes)
    {
        // A new archive for each load starts the count at zero, and removing it afterwards keeps
        // it from seeing later loads.
        CountingArchive* archive = new CountingArchive(fs);
        // The file system keeps the archive without a reference of its own, but drops one when the
        // archive is removed.
        fs->addFileArchive(archive);
        archive->grab();
        CVelkDocument* doc = nullptr;
        EXPECT_EQ(load(bytes, doc), VLR_OK);
        EXPECT_EQ(doc->getSceneCount(), scenes);
        // The scene must still be created although its texture is missing; it simply holds a null
        // texture.
        CVelkScene* first = doc->getScene(0);
        EXPECT_TRUE(first && first->getType() == VST_PANORAMA &&
                    !static_cast<CVelkPanoramaScene*>(first)->getPanoramaTexture());
        doc->drop();
        fs->removeFileArchive(archive);
        // Readable here because of the extra grab: of the two references, removal took one and the
        // drop below releases the last.
        const irr::u32 opens = archive->opens;
        archive->drop();
        return opens;
    };
    // How many opens one search takes depends on the engine, so the number is measured, not fixed.
    // Five thousand scenes naming the same missing texture must cost exactly as much as one, which
    // holds if the miss is remembered during the load.
    const irr::u32 once = opensToLoad(documentNaming(1), 1);
    EXPECT_GT(once, 0u);
    EXPECT_EQ(opensToLoad(documentNaming(5000), 5000), once);
    // A later load looks again: the file may have arrived meanwhile.
    EXPECT_EQ(opensToLoad(documentNaming(1), 1), once);
}

} // namespace
