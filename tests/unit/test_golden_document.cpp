// The document's framing, its document-level and scene-level records, embedded files and panorama
// scenes, byte by byte: each table row gives a record's fields as the format lays them out, and the
// test reads the bytes into the model and checks every value, then writes the model and compares
// the bytes.

#include "GoldenBytes.h"

#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkPanoramaScene.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/engine/ImageDecoding.h"

#include <gtest/gtest.h>

using namespace velk;
using namespace irr;
using golden::bytesOf;
using golden::Fields;
using golden::sameBytes;

namespace
{

// The fixture adds one step to the golden records base: turning a table of fields into a loaded
// document. Tests of smaller pieces, such as a settings group or an embedded file record, use the
// reader or the serializer directly.
class GoldenDocument : public golden::GoldenRecords
{
protected:
    // Builds the bytes from the table, loads them as an in-memory file and hands the document back
    // through doc whatever the result is. The caller therefore owns one reference even after a
    // refused load and has to drop it. The pointer passed in is overwritten without being dropped,
    // so it must not hold a live document.
    s32 load(const Fields& fields, CVelkDocument*& doc)
    {
        doc = new CVelkDocument(device, nullptr);
        io::IReadFile* file = testsupport::memoryFile(bytesOf(fields));
        const s32 result = doc->load(file);
        // This gives up the test's own reference to the file once load has returned; the result
        // was saved first so that it can still be passed on.
        file->drop();
        return result;
    }
};

// The 12-byte header: which magic and versions open.
TEST_F(GoldenDocument, HeaderMagicAndVersions)
{
    // One row holds the two header values that vary and the result that load must give for them.
    struct SCase
    {
        const char* magic;
        const char* version;
        s32 result;
    };
    // The rows sit on both sides of each limit. '0220' is the newest version accepted and '0221',
    // one step further, is refused as newer. For the magic, a capital last letter passes while a
    // different letter does not, and that failure has its own result code, distinct from the one
    // for a newer version.
    const SCase cases[] = {
        {"'vlkd'", "'0220'", VLR_OK},
        {"'vlkD'", "'0220'", VLR_OK},
        {"'vlkd'", "'0100'", VLR_OK},
        // Any version up to this reader's own opens, down to the oldest there can be.
        {"'vlkd'", "'0000'", VLR_OK},
        {"'vlkd'", "'0221'", VLR_NEWER_VERSION},
        {"'vlkd'", "'1000'", VLR_NEWER_VERSION},
        {"'vlkx'", "'0220'", VLR_NOT_A_DOCUMENT},
    };
    for (const SCase& c : cases)
    {
        // Apart from the magic and version, the bytes are the same in each pass: a small valid
        // document with a single scene. A refusal can therefore only come from the header, and the
        // scene count shows whether reading went on past it.
        const Fields fields = {
            {"magic", c.magic},
            {"version", c.version},
            {"reserved", "00 00 00 00"},
            {"document chunk", "01 00 <"},
            {"start scene chunk", "ec 03 <"},
            {"start scene index", "00 00 00 00"},
            {"end of start scene chunk", ">"},
            {"scene chunk", "02 00 <"},
            {"scene kind", "00 00 00 00"},
            {"scene name chunk", "1a 00 <"},
            {"name", "01 00 00 00 'S'"},
            {"background", "00 00 00 00"},
            {"end of scene name chunk", ">"},
            {"end of scene chunk", ">"},
            {"end of document chunk", ">"},
        };
        CVelkDocument* doc = nullptr;
        EXPECT_EQ(load(fields, doc), c.result) << c.magic << " " << c.version;
        // A refused header must leave the document empty although a complete scene follows in the
        // bytes, so the count is 0 and not 1.
        EXPECT_EQ(doc->getSceneCount(), c.result == VLR_OK ? 1u : 0u) << c.version;
        doc->drop();
    }

    // A first chunk other than the document chunk is no document.
    CVelkDocument* doc = nullptr;
    // Magic and version are both acceptable here, so the result has to come from the id of the
    // first chunk: 14 00 stands where 01 00 is required.
    EXPECT_EQ(load({{"magic", "'vlkd'"},
                    {"version", "'0220'"},
                    {"reserved", "00 00 00 00"},
                    {"settings chunk in the document chunk's place", "14 00 <"},
                    {"format number", "01 00 00 00"},
                    {"title", "00 00 00 00"},
                    {"end of settings chunk", ">"}},
                   doc),
              VLR_NOT_A_DOCUMENT);
    doc->drop();

    CVelkSerializer out;
    out.writeHeader();
    // The writer takes no version argument: it puts out the lower-case magic and '0220', the
    // newest version the reader accepts, followed by four zero bytes.
    EXPECT_TRUE(
        sameBytes({{"magic", "'vlkd'"}, {"version", "'0220'"}, {"reserved", "00 00 00 00"}}, out.getBytes()));
}

// A whole document in the editing tool's chunk order: start scene, settings with all four groups, a
// 3D scene with every chunk of its record, a panorama scene with its own chunks, and the script.
const Fields WHOLE_DOCUMENT = {
    {"magic", "'vlkd'"},
    {"version", "'0220'"},
    {"reserved", "00 00 00 00"},
    {"document chunk", "01 00 <"},

    {"start scene chunk", "ec 03 <"},
    {"start scene index", "01 00 00 00"},
    {"end of start scene chunk", ">"},

    {"settings chunk", "14 00 <"},
    {"format number", "07 00 00 00"},
    {"title", "04 00 00 00 'Tour'"},
    {"window group chunk", "15 00 <"},
    {"width", "20 03 00 00"},
    {"height", "58 02 00 00"},
    {"driver type", "05 00 00 00"},
    {"colour bits", "20 00 00 00"},
    {"option A", "03 00 00 00"},
    {"depth bits", "18 00 00 00"},
    {"option B", "09 00 00 00"},
    {"flag 1", "01"},
    {"flag 2", "00"},
    {"flag 3", "01"},
    {"flag 4", "01"},
    {"end of window group", ">"},
    {"loading image group chunk", "16 00 <"},
    {"width", "2c 01 00 00"},
    {"height", "c8 00 00 00"},
    {"option C", "29 00 00 00"},
    {"option D", "02 00 00 00"},
    {"image flags (a texture reference follows)", "02 00 00 00"},
    {"image", "05 00 00 00 'a.bmp'"},
    {"end of loading image group", ">"},
    {"splash text group chunk", "23 00 <"},
    {"width", "40 01 00 00"},
    {"height", "f0 00 00 00"},
    {"option C", "2a 00 00 00"},
    {"option D", "03 00 00 00"},
    {"option E", "04 00 00 00"},
    {"text", "02 00 00 00 'Hi'"},
    {"option F", "06 00 00 00"},
    {"end of splash text group", ">"},
    {"full screen group chunk", "24 00 <"},
    {"width", "00 04 00 00"},
    {"height", "00 03 00 00"},
    {"driver type", "02 00 00 00"},
    {"colour bits", "18 00 00 00"},
    {"option A", "01 00 00 00"},
    {"depth bits", "20 00 00 00"},
    {"option B", "0b 00 00 00"},
    {"flag 1", "00"},
    {"flag 2", "01"},
    {"flag 3", "00"},
    {"flag 4", "00"},
    {"end of full screen group", ">"},
    {"end of settings chunk", ">"},

    {"scene chunk", "02 00 <"},
    {"scene kind (3D)", "00 00 00 00"},
    {"scene name chunk", "1a 00 <"},
    {"name", "05 00 00 00 'Lobby'"},
    {"background colour", "33 22 11 80"},
    {"end of scene name chunk", ">"},
    {"default camera chunk", "ef 03 <"},
    {"default camera position", "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"default camera target", "00 00 80 40 00 00 a0 40 00 00 c0 40"},
    {"end of default camera chunk", ">"},
    {"scene options chunk", "18 00 <"},
    {"option 1", "05 00 00 00"},
    {"option 2", "01 01 00 00"},
    {"option 3", "e7 03 00 00"},
    {"option 4", "00 00 00 3f"},
    {"option 5", "02 00 00 00"},
    {"flag 1", "01"},
    {"flag 2", "00"},
    {"end of scene options chunk", ">"},
    {"scene graph chunk", "08 00 <"},
    {"root node record chunk", "09 00 <"},
    {"type code", "'unkn'"},
    {"id", "ff ff ff ff"},
    {"name", "04 00 00 00 'Root'"},
    {"position", "00 00 00 00 00 00 00 00 00 00 00 00"},
    {"rotation", "00 00 00 00 00 00 00 00 00 00 00 00"},
    {"scale", "00 00 80 3f 00 00 80 3f 00 00 80 3f"},
    {"visible", "01"},
    {"automatic culling (frustum sphere)", "03 00 00 00"},
    {"node payload chunk", "0a 00 <"},
    {"ambient red", "00 00 80 3e"},
    {"ambient green", "00 00 00 3f"},
    {"ambient blue", "00 00 40 3f"},
    {"ambient alpha", "00 00 80 3f"},
    {"end of node payload chunk", ">"},
    {"end of root node record", ">"},
    {"end of scene graph chunk", ">"},
    {"end of scene chunk", ">"},

    {"scene chunk", "02 00 <"},
    {"scene kind (panorama)", "01 00 00 00"},
    {"scene name chunk", "1a 00 <"},
    {"name", "04 00 00 00 'Pano'"},
    {"background colour", "04 03 02 01"},
    {"end of scene name chunk", ">"},
    {"option pair chunk", "ea 03 <"},
    {"option 1", "21 00 00 00"},
    {"option 2", "22 00 00 00"},
    {"end of option pair chunk", ">"},
    {"option triple chunk", "ed 03 <"},
    {"option 1", "02 00 00 00"},
    {"option 2", "63 00 00 00"},
    {"flag", "00"},
    {"end of option triple chunk", ">"},
    {"panorama texture chunk", "ee 03 <"},
    {"panorama texture", "05 00 00 00 'b.bmp'"},
    {"end of panorama texture chunk", ">"},
    {"scene graph chunk", "08 00 <"},
    {"root node record chunk", "09 00 <"},
    {"type code", "'unkn'"},
    {"id", "ff ff ff ff"},
    {"name", "00 00 00 00"},
    {"position", "00 00 00 00 00 00 00 00 00 00 00 00"},
    {"rotation", "00 00 00 00 00 00 00 00 00 00 00 00"},
    {"scale", "00 00 80 3f 00 00 80 3f 00 00 80 3f"},
    {"visible", "00"},
    {"automatic culling (off)", "00 00 00 00"},
    {"node payload chunk", "0a 00 <"},
    {"ambient red", "00 00 80 3f"},
    {"ambient green", "00 00 00 00"},
    {"ambient blue", "00 00 00 40"},
    {"ambient alpha", "00 00 00 3f"},
    {"end of node payload chunk", ">"},
    {"end of root node record", ">"},
    {"end of scene graph chunk", ">"},
    {"end of scene chunk", ">"},

    {"script chunk", "1c 00 <"},
    {"reserved", "00 00 00 00"},
    {"script text", "04 00 00 00 'go()'"},
    {"end of script chunk", ">"},
    {"end of document chunk", ">"},
};

// Reads the table into the model, checks the values, then serializes the same model and compares
// it with the same table. The two halves cover different mistakes: a field swapped in both reader
// and writer would still give identical bytes, and only the value checks would show it.
TEST_F(GoldenDocument, WholeDocumentReadsEveryFieldAndWritesTheSameBytes)
{
    CVelkDocument* doc = nullptr;
    ASSERT_EQ(load(WHOLE_DOCUMENT, doc), VLR_OK);

    // The index counts from zero, so 1 means the panorama scene. It is stored ahead of the scene
    // chunks, so it is read before the scene it refers to exists.
    EXPECT_EQ(doc->getStartSceneIndex(), 1);
    const SDocumentSettings& s = doc->getSettings();
    EXPECT_EQ(s.formatNumber, 7);
    EXPECT_EQ(s.title, "Tour");
    // Integers are stored with the low byte first: 20 03 00 00 is 0x320, which is 3 * 256 + 32 =
    // 800.
    EXPECT_EQ(s.window.width, 800);
    EXPECT_EQ(s.window.height, 600);
    EXPECT_EQ(s.window.driverType, 5);
    EXPECT_EQ(s.window.colorBits, 32);
    EXPECT_EQ(s.window.optionA, 3);
    EXPECT_EQ(s.window.depthBits, 24);
    EXPECT_EQ(s.window.optionB, 9);
    // The four flags take one byte each, unlike the four-byte numbers before them. The pattern 01
    // 00 01 01 is not symmetrical, so reading them in reverse order would fail.
    EXPECT_TRUE(s.window.flags[0]);
    EXPECT_FALSE(s.window.flags[1]);
    EXPECT_TRUE(s.window.flags[2]);
    EXPECT_TRUE(s.window.flags[3]);
    EXPECT_EQ(s.image.width, 300);
    EXPECT_EQ(s.image.height, 200);
    EXPECT_EQ(s.image.optionC, 41);
    EXPECT_EQ(s.image.optionD, 2);
    // The value 2 has one of the low three bits set, which is why an image name follows it in the
    // table. With none of those bits set, the name would be absent from the bytes.
    EXPECT_EQ(s.image.imageFlags, 2);
    EXPECT_EQ(s.image.imageName, "a.bmp");
    EXPECT_EQ(s.text.width, 320);
    EXPECT_EQ(s.text.height, 240);
    EXPECT_EQ(s.text.optionC, 42);
    EXPECT_EQ(s.text.optionD, 3);
    EXPECT_EQ(s.text.optionE, 4);
    EXPECT_EQ(s.text.text, "Hi");
    EXPECT_EQ(s.text.optionF, 6);
    // This group has the same layout as the window group but different numbers, and its flags are
    // not the same pattern either. Filling one group from the other's chunk would be noticed.
    EXPECT_EQ(s.fullscreenWindow.width, 1024);
    EXPECT_EQ(s.fullscreenWindow.height, 768);
    EXPECT_EQ(s.fullscreenWindow.driverType, 2);
    EXPECT_EQ(s.fullscreenWindow.colorBits, 24);
    EXPECT_EQ(s.fullscreenWindow.optionA, 1);
    EXPECT_EQ(s.fullscreenWindow.depthBits, 32);
    EXPECT_EQ(s.fullscreenWindow.optionB, 11);
    EXPECT_FALSE(s.fullscreenWindow.flags[0]);
    EXPECT_TRUE(s.fullscreenWindow.flags[1]);
    EXPECT_FALSE(s.fullscreenWindow.flags[2]);
    EXPECT_FALSE(s.fullscreenWindow.flags[3]);
    EXPECT_EQ(doc->getScript(), "go()");

    ASSERT_EQ(doc->getSceneCount(), 2u);
    // The stored scene kind decides the class that is created: 0 must give a 3D scene and 1,
    // further down, a panorama scene. The cast gives null for a wrong class, and the assertion
    // stops the test before that pointer is used.
    CVelk3DScene* lobby = dynamic_cast<CVelk3DScene*>(doc->getScene(0));
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(lobby->getName(), "Lobby");
    // The colour is one 32-bit number with its low byte first, so 33 22 11 80 becomes 0x80112233:
    // alpha 0x80, red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(lobby->getBackgroundColor().color, 0x80112233u);
    EXPECT_EQ(lobby->getDefaultCameraPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(lobby->getDefaultCameraTarget(), core::vector3df(4, 5, 6));
    const S3DSceneOptions& o = lobby->getOptions();
    EXPECT_EQ(o.option1, 5);
    // 01 01 00 00 is 256 + 1 = 257, a value that does not fit in one byte, so a reader that took
    // just the first byte would return 1.
    EXPECT_EQ(o.option2, 257);
    EXPECT_EQ(o.option3, 999);
    // 0.5 has an exact binary form, 00 00 00 3f, so comparing with plain equality is sound here.
    EXPECT_EQ(o.option4, 0.5f);
    EXPECT_EQ(o.option5, 2);
    EXPECT_TRUE(o.flag1);
    EXPECT_FALSE(o.flag2);
    scene::ISceneManager* lobbyManager = lobby->getSceneManager();
    // Wrapping the expected name in a std::string makes this a comparison of text and not of
    // character pointers.
    EXPECT_EQ(lobbyManager->getRootSceneNode()->getName(), std::string("Root"));
    // The stored number 3 has to arrive as frustum sphere culling, and the byte comparison at the
    // end requires it to go back out as 3.
    EXPECT_EQ(lobbyManager->getRootSceneNode()->getAutomaticCulling(), scene::EAC_FRUSTUM_SPHERE);
    // The ambient colour is stored in the root node's payload but belongs to the scene manager, so
    // it is checked there and not on the node.
    EXPECT_TRUE(golden::sameColor(lobbyManager->getAmbientLight(), video::SColorf(0.25f, 0.5f, 0.75f, 1.0f)));

    CVelkPanoramaScene* pano = dynamic_cast<CVelkPanoramaScene*>(doc->getScene(1));
    ASSERT_NE(pano, nullptr);
    EXPECT_EQ(pano->getName(), "Pano");
    EXPECT_EQ(pano->getBackgroundColor().color, 0x01020304u);
    EXPECT_EQ(pano->getOptionPair(0), 33);
    EXPECT_EQ(pano->getOptionPair(1), 34);
    // The starting values differ from the expected 2, 99 and false, so an output that
    // getOptionTriple left untouched would fail the checks.
    s32 first = 0, second = 0;
    bool flag = true;
    pano->getOptionTriple(first, second, flag);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 99);
    EXPECT_FALSE(flag);
    EXPECT_EQ(pano->getPanoramaTexture(), texture("b.bmp"));
    scene::ISceneManager* panoManager = pano->getSceneManager();
    EXPECT_FALSE(panoManager->getRootSceneNode()->isVisible());
    EXPECT_EQ(panoManager->getRootSceneNode()->getAutomaticCulling(), scene::EAC_OFF);
    // Blue is 2.0 on purpose, outside the usual range of 0 to 1: the value must be kept as stored,
    // because clamping it to 1 would also change the written bytes.
    EXPECT_TRUE(golden::sameColor(panoManager->getAmbientLight(), video::SColorf(1.0f, 0.0f, 2.0f, 0.5f)));

    CVelkSerializer out;
    // Serializing comes after the checks and uses the model just read, so chunk order, scene order
    // and the empty root name of the panorama must survive in the model for the bytes to match.
    doc->serialize(out);
    EXPECT_TRUE(sameBytes(WHOLE_DOCUMENT, out.getBytes()));
    // The settings, scenes and scene managers used above were borrowed from the document and are
    // not dropped separately, so this has to come after their last use.
    doc->drop();
}

// Settings groups: an image flag value without the low three bits stores no texture reference.
TEST_F(GoldenDocument, LoadingImageGroupWithoutImage)
{
    // The fields stand without their chunk around them, because describe handles the contents of
    // the group and not its framing. The flags value 8 is the smallest non-zero one with the low
    // three bits clear: 8 & 7 is 0, whereas the 2 in the whole document gives 2.
    const Fields group = {
        {"width", "01 00 00 00"},
        {"height", "02 00 00 00"},
        {"option C", "03 00 00 00"},
        {"option D", "04 00 00 00"},
        {"image flags (no reference)", "08 00 00 00"},
    };
    CVelkDeserializer* in = reader(group);
    SImageSettings read;
    // A recognisable name is set beforehand, so the test can tell a name that was left alone from
    // one that was overwritten with an empty string.
    read.imageName = "kept";
    read.describe(*in);
    // Five fields of four bytes make 20 bytes, and the reader must stop exactly there. Trying to
    // read a name would be an attempt to go past the end.
    EXPECT_EQ(in->getPosition(), in->getSize());
    in->drop();
    EXPECT_EQ(read.width, 1);
    EXPECT_EQ(read.height, 2);
    EXPECT_EQ(read.optionC, 3);
    EXPECT_EQ(read.optionD, 4);
    EXPECT_EQ(read.imageFlags, 8);
    EXPECT_EQ(read.imageName, "kept");

    CVelkSerializer out;
    // The same describe call also writes. The name is still "kept" at this point, so matching
    // bytes prove that the flags decide whether a name is stored, not whether the name is empty.
    read.describe(out);
    EXPECT_TRUE(sameBytes(group, out.getBytes()));
}

// An embedded files chunk right after the document chunk: an image registered under its stored
// name before the scenes are read.
TEST_F(GoldenDocument, EmbeddedFileRecord)
{
    const std::vector<u8> bmp = testsupport::tinyBmp(0x10, 0x20, 0x30);
    std::string bmpHex;
    for (u8 b : bmp)
    {
        // Room for two hex digits, the space and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x ", b);
        bmpHex += pair;
    }
    // The hex text is finished before its pointer is taken here, since appending to the string
    // later could move it. The record is kept as a separate table because it is used twice: inside
    // the document below and alone for the writer.
    const Fields embedded = {
        {"embedded file chunk", "0d 00 <"}, {"kind flags (image)", "01 00 00 00"},
        {"name", "07 00 00 00 'e/x.bmp'"},  {"size", "46 00 00 00"},
        {"data", bmpHex.c_str()},           {"end of embedded file chunk", ">"},
    };
    Fields document = {
        {"magic", "'vlkd'"},
        {"version", "'0220'"},
        {"reserved", "00 00 00 00"},
        {"document chunk", "01 00 <"},
        {"scene chunk", "02 00 <"},
        {"scene kind", "00 00 00 00"},
        {"scene name chunk", "1a 00 <"},
        {"name", "00 00 00 00"},
        {"background", "00 00 00 00"},
        {"end of scene name chunk", ">"},
        {"end of scene chunk", ">"},
        {"end of document chunk", ">"},
        {"embedded files chunk", "0c 00 <"},
    };
    // The document table ends with the embedded files chunk still open, so the record lands inside
    // it and the row added next closes it.
    document.insert(document.end(), embedded.begin(), embedded.end());
    document.push_back({"end of embedded files chunk", ">"});

    // The size row in the table is the literal 46 00 00 00, which is 70. This ties it to the real
    // length of the image, so a change to the test image is reported here and not as a puzzling
    // load failure.
    ASSERT_EQ(bmp.size(), 0x46u);
    // Shows that the driver does not already hold a texture of this name, which would let the
    // checks after loading pass without the embedded bytes.
    EXPECT_EQ(findTexture(driver, "e/x.bmp"), nullptr);
    CVelkDocument* doc = nullptr;
    ASSERT_EQ(load(document, doc), VLR_OK);
    // No file of that name exists: the texture can only come from the embedded bytes, which become
    // one when first asked for.
    std::string error;
    EXPECT_NE(getTextureSafely(driver, device->getFileSystem(), "e/x.bmp", error), nullptr) << error;
    // Once the request has succeeded, a plain lookup by name, which gave null before loading, must
    // find the texture too.
    EXPECT_NE(findTexture(driver, "e/x.bmp"), nullptr);
    doc->drop();

    CVelkSerializer out;
    // The writer gets the name and raw bytes directly and not through the document, so this checks
    // the single record: kind, name, size and data, in that order, with its own chunk framing.
    out.writeEmbeddedFile(VEK_IMAGE, "e/x.bmp", bmp.data(), bmp.size());
    EXPECT_TRUE(sameBytes(embedded, out.getBytes()));
}

} // namespace
