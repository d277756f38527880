// The text form of billboards, paths, dummy transformations, hotspots and panorama scenes: every
// field through text -> document -> text, and the reader's reports on bad point lists.

#include "platform/FileReadFile.h"
#include "tools/common/CVelkJsonReader.h"
#include "tests/tools/StreamedText.h"
#include "tools/common/CVelkJsonWriter.h"
#include "tools/common/JsonValues.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkPanoramaScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkHotspotNode.h"
#include "velklib/nodes/CVelkPathSceneNode.h"

#include <gtest/gtest.h>

using vlkdtools::Json;

namespace
{

// Scene text is parsed into a document on a null-driver device, saved to the binary form, loaded
// into a second document and written as text again, then compared with the input key by key. The
// comparison runs one way: keys that only the output has go unnoticed, so the test of absent click
// settings looks for surplus keys itself. The last test feeds malformed and empty point lists
// straight to the reader. Tests drop the document they are given while the fixture's device is
// still alive.
class JsonPanoramaTest : public ::testing::Test
{
protected:
    JsonPanoramaTest()
    {
        // The null driver needs no window or graphics hardware, yet it keeps a texture list, which
        // the texture loader below relies on.
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        m_device = irr::createDeviceEx(parameters);
    }
    ~JsonPanoramaTest() override { m_device->drop(); }

    // Reads `text` into a new document; the error text, empty on success. Every texture name gives a
    // 2 x 2 texture.
    std::string readDocument(const std::string& text, velk::CVelkDocument*& document)
    {
        const Json root = Json::parse(text);
        // The caller owns this reference and has to drop it even when an error text is returned,
        // as the bad point list cases do.
        document = new velk::CVelkDocument(m_device, nullptr);
        vlkdtools::CVelkJsonReader reader(root);
        reader.setTextureLoader(
            [this](const std::string& name, std::string&) -> irr::video::ITexture*
            {
                irr::video::IVideoDriver* driver = m_device->getVideoDriver();
                // A name used twice gives the same texture instead of a second one registered
                // under that name.
                if (irr::video::ITexture* found = driver->findTexture(name.c_str()))
                    return found;
                irr::video::IImage* image = driver->createImage(irr::video::ECF_A8R8G8B8, {2, 2});
                irr::video::ITexture* texture = driver->addTexture(name.c_str(), image);
                // Ends the reference that createImage handed out. The texture belongs to the
                // driver, so it is returned without an extra grab.
                image->drop();
                return texture;
            });
        reader.read([&](velk::CVelkArchive& ar) { document->describe(ar); });
        return reader.getError();
    }

    // The document written to the binary form and read back as the player reads it, then as text.
    Json throughBinary(velk::CVelkDocument* document)
    {
        velk::CVelkSerializer* out = new velk::CVelkSerializer();
        document->serialize(*out);
        const std::vector<irr::u8> bytes = out->getBytes();
        out->drop();
        irr::io::IReadFile* file = platform::createMemoryReadFile(bytes, "archive");
        // A separate document, so a field that the binary form loses cannot be covered by a value
        // still held in the first one.
        velk::CVelkDocument* loaded = new velk::CVelkDocument(m_device, nullptr);
        EXPECT_EQ(loaded->load(file), velk::VLR_OK);
        file->drop();
        vlkdtools::CVelkJsonWriter writer;
        loaded->describe(writer);
        // The loaded document is described twice, once streamed and once as a tree, and both must
        // give the same text. Each test that comes through here checks that too.
        EXPECT_EQ(streamedText([&](vlkdtools::CVelkJsonWriter& w) { loaded->describe(w); }),
                  vlkdtools::formatJson(writer.getRoot()));
        loaded->drop();
        return writer.takeRoot();
    }

    irr::IrrlichtDevice* m_device = nullptr;
};

// Every key of `expected` is in `actual` with the same value; numbers compare as floats.
void expectContains(const Json& expected, const Json& actual, const std::string& path)
{
    // A failed ASSERT leaves only the current call, so the callers still go on to the sibling
    // values. The path grows with each level, as in "$.scenes[0].kind", and tells which value
    // differed.
    if (expected.is_object())
    {
        ASSERT_TRUE(actual.is_object()) << path;
        for (auto it = expected.begin(); it != expected.end(); ++it)
        {
            ASSERT_TRUE(actual.contains(it.key())) << path << "." << it.key() << " is missing";
            expectContains(it.value(), actual[it.key()], path + "." + it.key());
        }
    }
    else if (expected.is_array())
    {
        ASSERT_TRUE(actual.is_array()) << path;
        // Arrays are stricter than objects: an extra element fails, while an extra key does not.
        ASSERT_EQ(expected.size(), actual.size()) << path;
        for (size_t i = 0; i < expected.size(); ++i)
            expectContains(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
    }
    else if (expected.is_number())
    {
        ASSERT_TRUE(actual.is_number()) << path << ": " << actual.dump();
        // Narrowing both sides hides the detour through a float: 0.1 read as a double and 0.1f
        // widened to a double differ, but they give the same float. It also makes 1 equal to 1.0.
        EXPECT_EQ(static_cast<float>(expected.get<double>()), static_cast<float>(actual.get<double>()))
            << path;
    }
    else
        EXPECT_EQ(expected, actual) << path;
}

TEST_F(JsonPanoramaTest, EveryFieldSurvivesTextToDocumentToText)
{
    // The raw string needs its own delimiter, because the script text "open()" contains a
    // parenthesis followed by a quote, which would end a plain one. Paired values differ, such as
    // width 6 and height 9, so swapped fields show up.
    const char* text = R"json({
      "scenes": [
        {"kind": 0, "header": {"name": "Garden"}, "sceneGraph": {"root": {"children": [
          {"type": "vbll", "id": 1, "name": "tree", "position": [1, 2, 3],
           "payload": {"box": {"min": [-2, -3, -2], "max": [2, 3, 2]}, "width": 6, "height": 9, "flags": 3},
           "materials": [{"type": 13, "lighting": false, "layer0": {"texture": "leaves.png"}}]},
          {"type": "vpth", "id": 2, "name": "route",
           "payload": {"box": {"min": [0, 0, 0], "max": [9, 9, 9]}, "tightness": 0.75, "closed": true,
                       "points": [[0, 0, 0], [4, 5, 6], [9, 0, -1], [2, 2, 2]]}},
          {"type": "vdyt", "id": 3, "name": "group",
           "payload": {"box": {"min": [-4, -4, -4], "max": [4, 4, 4]},
                       "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1]}}
        ]}}},
        {"kind": 1, "header": {"name": "Lobby", "background": "#FF204060"},
         "optionPair": {"option1": 64, "option2": 16},
         "optionTriple": {"option1": 3, "option2": 250, "flag": false},
         "panoramaTexture": {"texture": "lobby.png"},
         "sceneGraph": {"root": {"children": [
           {"type": "hspt", "id": 4, "name": "door", "position": [0, 0, 40],
            "payload": {"box": {"min": [-3, -3, -3], "max": [3, 3, 3]}, "width": 48, "height": 24,
                        "info": {"caption": "Door", "image": "door.png", "position": [0.5, 0.25], "number": 9,
                                 "text": "note", "flag": true,
                                 "executeScript": {"text": "open()"}, "gotoScene": {"scene": "Garden"},
                                 "openWebsite": {"url": "https://example.org/", "target": "_blank"}}}}
         ]}}}
      ]
    })json";
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(readDocument(text, document), "");
    const Json written = throughBinary(document);
    document->drop();
    expectContains(Json::parse(text), written, "$");
}

TEST_F(JsonPanoramaTest, ClickSettingsThatAreAbsentStayOff)
{
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(readDocument(R"({"scenes": [{"kind": 1, "sceneGraph": {"root": {"children": [
                {"type": "hspt", "payload": {"info": {"openWebsite": {"url": "u"}}}}]}}}]})",
                           document),
              "");
    // The cast gives null unless kind 1 produced a panorama scene.
    velk::CVelkPanoramaScene* scene = dynamic_cast<velk::CVelkPanoramaScene*>(document->getScene(0));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->getHotspots().size(), 1u);
    const velk::CVelkHotspotNode* hotspot = scene->getHotspots()[0];
    EXPECT_TRUE(hotspot->getOpensWebsite());
    EXPECT_FALSE(hotspot->getGoesToScene());
    EXPECT_FALSE(hotspot->getExecutesScript());

    // Goes through the binary form as well, so a setting that is off must neither be stored as on
    // nor come back as a key.
    const Json info =
        throughBinary(document)["scenes"][0]["sceneGraph"]["root"]["children"][0]["payload"]["info"];
    document->drop();
    EXPECT_TRUE(info.contains("openWebsite"));
    EXPECT_FALSE(info.contains("gotoScene"));
    EXPECT_FALSE(info.contains("executeScript"));
}

TEST_F(JsonPanoramaTest, BadPointListsNameTheirPlace)
{
    struct Case
    {
        const char* points;
        const char* error;
    };
    // The first case has an object where the list belongs, so the list itself is blamed. In the
    // second, the element at index 1 has two numbers, so the path ends in points[1].
    const Case cases[] = {
        {R"({"x": 1})",
         "$.scenes[0].sceneGraph.root.children[0].payload.points: expected an array of [x, y, z]"},
        {R"([[1, 2, 3], [4, 5]])",
         "$.scenes[0].sceneGraph.root.children[0].payload.points[1]: expected an array of 3 numbers"},
    };
    for (const Case& c : cases)
    {
        velk::CVelkDocument* document = nullptr;
        const std::string error = readDocument(
            std::string(
                R"json({"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vpth", "payload": {"points": )json") +
                c.points + "}}]}}}]}",
            document);
        document->drop();
        // Only the start is compared, so the reader may add more after the expected text.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    }

    // An empty list is valid input, not an error: it gives a path with zero points.
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(readDocument(R"({"scenes": [{"sceneGraph": {"root": {"children": [
                {"type": "vpth", "payload": {"points": []}}]}}}]})",
                           document),
              "");
    // The path is the only node in the text, so it is expected as the first child of the root.
    const velk::CVelkPathSceneNode* path = dynamic_cast<const velk::CVelkPathSceneNode*>(
        *document->getScene(0)->getSceneManager()->getRootSceneNode()->getChildren().begin());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->getPointCount(), 0u);
    document->drop();
}

} // namespace
