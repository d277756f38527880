// The text form of the movement, camera and texture behaviours: every field survives text -> document
// -> text, enumerations are spelt by name, and a texture list names the file of a bad entry.

#include "platform/FileReadFile.h"
#include "tools/common/CVelkJsonReader.h"
#include "tests/tools/StreamedText.h"
#include "tools/common/CVelkJsonWriter.h"
#include "tools/common/JsonValues.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkSerializer.h"

#include <gtest/gtest.h>

using vlkdtools::Json;

namespace
{

// These tests take behaviour lists from JSON text into a document and check what comes back. A
// test wraps its list in a small scene, reads it with readDocument and passes the document to
// throughBinary, which saves, reloads and writes it as text again. The result is compared field by
// field with the source list, while the last test looks only at the reported errors. A null device
// made for each test supports documents and textures, so documents are dropped before it is.
class JsonBehavioursTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        m_device = irr::createDeviceEx(parameters);
    }
    void TearDown() override { m_device->drop(); }

    // Reads `text` into a new document; the error text, empty on success. Every texture name but
    // "missing.png" loads as a 2 x 2 texture.
    std::string readDocument(const std::string& text, velk::CVelkDocument*& document)
    {
        // Declared before the reader, which uses this object without owning it, so that it is
        // destroyed after the reader.
        const Json root = Json::parse(text);
        // Created before reading and handed back even on an error, so the caller has to drop it
        // either way.
        document = new velk::CVelkDocument(m_device, nullptr);
        vlkdtools::CVelkJsonReader reader(root);
        reader.setTextureLoader(
            [this](const std::string& name, std::string& error) -> irr::video::ITexture*
            {
                if (name == "missing.png")
                {
                    error = "cannot read texture missing.png";
                    return nullptr;
                }
                irr::video::IVideoDriver* driver = m_device->getVideoDriver();
                // A name used again gets the texture made the first time.
                if (irr::video::ITexture* found = driver->findTexture(name.c_str()))
                    return found;
                // The new texture belongs to the driver, so it is returned without a drop.
                return driver->addTexture(irr::core::dimension2du(2, 2), name.c_str());
            });
        reader.read([&](velk::CVelkArchive& ar) { document->describe(ar); });
        return reader.getError();
    }

    // The document written as the player reads it, read back, and written as text.
    Json throughBinary(velk::CVelkDocument* document)
    {
        velk::CVelkSerializer* out = new velk::CVelkSerializer();
        document->serialize(*out);
        // Copied out, because the serializer that produced the bytes is dropped next.
        std::vector<irr::u8> bytes = out->getBytes();
        out->drop();
        irr::io::IReadFile* file = platform::createMemoryReadFile(bytes, "archive");
        velk::CVelkDocument* loaded = new velk::CVelkDocument(m_device, nullptr);
        EXPECT_EQ(loaded->load(file), velk::VLR_OK);
        file->drop();
        vlkdtools::CVelkJsonWriter writer;
        loaded->describe(writer);
        // Each round trip also checks the streaming writer against the tree writer. This has to
        // stay before takeRoot, which hands the tree away, and before the drop of the loaded
        // document, which is described a second time here.
        EXPECT_EQ(streamedText([&](vlkdtools::CVelkJsonWriter& w) { loaded->describe(w); }),
                  vlkdtools::formatJson(writer.getRoot()));
        loaded->drop();
        return writer.takeRoot();
    }

    irr::IrrlichtDevice* m_device = nullptr;
};

TEST_F(JsonBehavioursTest, EveryFieldSurvivesTextToDocumentToText)
{
    // The three cameraModelViewer entries set both wheel limits, one of them and none. The empty
    // name between two textures has to keep its place in the list, and the empty "actionOnDie" has
    // to come back as a list.
    const char* behaviours = R"([
      {"kind": "flyStraight", "start": [1, 2, 3], "end": [4, 5, 6], "timeForWay": 2500, "loop": false},
      {"kind": "flyCircle", "center": [0, 10, 0], "direction": [0, 0, 1], "radius": 25, "speed": 0.002},
      {"kind": "cameraModelViewer", "radius": 40, "wheelNearest": 0.25, "wheelFurthest": 4},
      {"kind": "cameraModelViewer", "radius": 50, "wheelFurthest": 2.5},
      {"kind": "cameraModelViewer", "radius": 60},
      {"kind": "followPath", "timeNeeded": 8000, "lookIntoMovementDirection": true, "pathToFollow": "river",
       "onlyMoveWhenCameraActive": false, "additionalRotation": [0, 180, 0], "whenEndReached": "switchToCamera",
       "camera": "harbour"},
      {"kind": "animateTextures", "changeWhichMaterial": "allMaterials", "timePerFrame": 80, "materialIndex": 2,
       "loop": false, "textures": ["flame0.png", "", "flame2.png"]},
      {"kind": "gameCharacter", "mode": "standStill", "movementSpeed": 30, "activationRadius": 250, "canFly": true,
       "health": 80, "tags": "orc", "attacksActorsWithTags": "elf", "patrolRadius": 90, "turnTime": 700,
       "additionalRotationForLooking": [0, 90, 0], "standAnimation": "stand", "walkAnimation": "walk",
       "dieAnimation": "", "attackAnimation": "mine", "actionOnDie": []}
    ])";
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(
        readDocument(R"({"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt", "behaviours": )" +
                         std::string(behaviours) + "}]}}}]}",
                     document),
        "");
    const Json written = throughBinary(document);
    // The written tree is a value of its own, so the document is no longer needed.
    document->drop();

    const Json expected = Json::parse(behaviours);
    const Json& actual = written["scenes"][0]["sceneGraph"]["root"]["children"][0]["behaviours"];
    ASSERT_TRUE(actual.is_array()) << written.dump();
    // The order and number of behaviours must be kept, as the loop pairs the two lists by index.
    ASSERT_EQ(actual.size(), expected.size()) << actual.dump();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Goes over the expected keys only, so fields that the writer adds with default values do
        // not fail the test.
        for (auto it = expected[i].begin(); it != expected[i].end(); ++it)
        {
            ASSERT_TRUE(actual[i].contains(it.key())) << i << "." << it.key() << " in " << actual[i].dump();
            // Numbers such as 0.002 have no exact float, so they are compared as floats with a
            // small tolerance. Other values, including vectors and the texture list, must match
            // exactly.
            if (it.value().is_number())
                EXPECT_FLOAT_EQ(it.value().get<float>(), actual[i][it.key()].get<float>())
                    << i << "." << it.key();
            else
                EXPECT_EQ(it.value(), actual[i][it.key()]) << i << "." << it.key();
        }
    }
    // The wheel's default limits are no part of the record: the text shows them only when set.
    EXPECT_FALSE(actual[4].contains("wheelNearest") || actual[4].contains("wheelFurthest"))
        << actual[4].dump();
}

TEST_F(JsonBehavioursTest, TriggersKeepTheirListsKeysAndNodesByName)
{
    // Keys can be given by name, "Space", or by number, 112, and each must come back in the form
    // it was given. The onKeyPress entry with the number also leaves out its list and its event,
    // to show what the writer makes of missing fields.
    const char* behaviours = R"([
      {"kind": "onClick", "boundingBoxTestOnly": true, "noClickWhenOccluded": false,
       "action": [{"kind": "setVisibility", "mode": "toggle", "currentNode": true}]},
      {"kind": "onMouseMove", "noActionWhenOccluded": false, "actionOnEnter": [{"kind": "quit"}],
       "actionOnLeave": []},
      {"kind": "onKeyPress", "keyEvent": "leftUp", "key": "Space", "onlyIfCameraActive": false,
       "action": [{"kind": "switchToScene", "scene": "Garden"}]},
      {"kind": "onKeyPress", "key": 112},
      {"kind": "onCollide", "triggeredWhen": "leavesRadius", "nearToWhat": "sceneNode", "distance": 45,
       "nearToNode": "visitor", "action": [{"kind": "setPosition", "node": "visitor", "mode": "moveBy",
                                           "vector": [0, 0, 30], "move": "animated", "durationMs": 1200}]},
      {"kind": "timer", "intervalMs": 2500,
       "action": [{"kind": "setVariable", "variable": "ticks", "operation": "add", "value": "1"}]}
    ])";
    velk::CVelkDocument* document = nullptr;
    // The first child exists so that the name "visitor" can be found; a name without a node is an
    // error, as the test below shows. The behaviours are on the second child, hence children[1]
    // further down.
    ASSERT_EQ(readDocument(R"({"scenes": [{"sceneGraph": {"root": {"children": [
                               {"type": "vdyt", "id": 12, "name": "visitor"},
                               {"type": "vdyt", "behaviours": )" +
                               std::string(behaviours) + "}]}}}]}",
                           document),
              "");
    const Json written = throughBinary(document);
    document->drop();

    const Json expected = Json::parse(behaviours);
    const Json& actual = written["scenes"][0]["sceneGraph"]["root"]["children"][1]["behaviours"];
    ASSERT_TRUE(actual.is_array()) << written.dump();
    ASSERT_EQ(actual.size(), expected.size()) << actual.dump();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        for (auto it = expected[i].begin(); it != expected[i].end(); ++it)
        {
            ASSERT_TRUE(actual[i].contains(it.key())) << i << "." << it.key() << " in " << actual[i].dump();
            // Arrays are compared by length only, since a written action may carry more fields
            // than its source. Some of their contents are checked one by one after the loop.
            if (it.value().is_number())
                EXPECT_FLOAT_EQ(it.value().get<float>(), actual[i][it.key()].get<float>())
                    << i << "." << it.key();
            else if (it.value().is_array())
                EXPECT_EQ(it.value().size(), actual[i][it.key()].size()) << i << "." << it.key();
            else
                EXPECT_EQ(it.value(), actual[i][it.key()]) << i << "." << it.key();
        }
    }
    // Lists keep their actions and name their nodes; a trigger without a list has none.
    EXPECT_EQ(actual[0]["action"][0]["kind"], "setVisibility");
    // Index 4 is the onCollide entry, whose action must still give its node by name after the
    // binary form.
    EXPECT_EQ(actual[4]["action"][0]["node"], "visitor");
    EXPECT_EQ(actual[5]["action"][0]["variable"], "ticks");
    // onMouseMove has separate lists for entering and leaving, so a plain "action" must not
    // appear.
    EXPECT_FALSE(actual[1].contains("action"));
    EXPECT_FALSE(actual[3].contains("action"));
    // The defaults: a key trigger waits for A going down.
    EXPECT_EQ(actual[3]["keyEvent"], "pressedDown");
}

TEST_F(JsonBehavioursTest, BadValuesNameTheirField)
{
    // `list` is a complete behaviours array with one bad value, and `error` is the start of the
    // report, counted from the path of the first behaviour.
    struct Case
    {
        const char* list;
        const char* error;
    };
    const std::string node = "$.scenes[0].sceneGraph.root.children[0].behaviours[0].";
    // The wheel limits are checked against ranges: 0 and 1.5 are refused for wheelNearest, where
    // 0.25 passes above, and 0.5 is refused for wheelFurthest, which must be at least 1. The
    // texture case puts the bad name second, so that the index in textures[1] is tested too.
    const Case cases[] = {
        {R"([{"kind": "animateTextures", "textures": ["a.png", "missing.png"]}])",
         "textures[1]: cannot read texture missing.png"},
        {R"([{"kind": "animateTextures", "textures": "a.png"}])",
         "textures: expected an array of file names"},
        {R"([{"kind": "animateTextures", "textures": [3]}])", "textures[0]: expected a file name"},
        {R"([{"kind": "followPath", "whenEndReached": "sometimes"}])", "whenEndReached: expected"},
        {R"([{"kind": "flyCircle", "raduis": 3}])", "raduis: unknown field"},
        {R"([{"kind": "cameraModelViewer", "wheelNearest": 0}])", "wheelNearest: expected a number above 0"},
        {R"([{"kind": "cameraModelViewer", "wheelNearest": 1.5}])",
         "wheelNearest: expected a number above 0"},
        {R"([{"kind": "cameraModelViewer", "wheelFurthest": 0.5}])",
         "wheelFurthest: expected a number of at least 1"},
        {R"([{"kind": "cameraModelViewer", "wheelFurthest": "far"}])", "wheelFurthest: expected a number"},
        {R"([{"kind": "onKeyPress", "key": "Hyper"}])", "key: expected"},
        {R"([{"kind": "onCollide", "nearToNode": "nobody"}])", "nearToNode: "},
        {R"([{"kind": "timer", "action": [{"kind": "fly"}]}])", "action[0].kind: "},
    };
    for (const Case& c : cases)
    {
        velk::CVelkDocument* document = nullptr;
        const std::string error = readDocument(
            R"({"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt", "behaviours": )" +
                std::string(c.list) + "}]}}}]}",
            document);
        // The document exists although reading failed, and dropping it first is fine because the
        // error text is a separate string.
        document->drop();
        // The report is cut to the length of the expected start, so short entries such as
        // "nearToNode: " check only the path and leave the wording open.
        EXPECT_EQ(error.substr(0, node.size() + std::string(c.error).size()), node + c.error) << error;
    }
}

} // namespace
