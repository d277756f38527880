// The text form of documents: value spellings, the reader's reports on bad fields, and the fields
// of every node type surviving the trip text -> document -> text.

#include "platform/FileReadFile.h"
#include "tools/common/CVelkJsonReader.h"
#include "tools/common/CVelkJsonWriter.h"
#include "tools/common/JsonValues.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using vlkdtools::Json;

namespace
{

// These tests check the conversions between JSON text, single values and whole documents. Value
// tests call the conversion functions directly, while document tests fill a CVelkDocument through
// CVelkJsonReader and write it out through CVelkJsonWriter. Reader, writer and document meet in
// the document's describe call, which is handed either one as its archive, so one description of
// the fields serves both directions. The main round trip also passes through the binary form.
// Documents and textures hang on the fixture's null device, so a test drops its documents before
// TearDown releases that device.
irr::IrrlichtDevice* createNullDevice()
{
    irr::SIrrlichtCreationParameters parameters;
    // The null driver opens no window and draws nothing, yet it still keeps a list of textures,
    // which the loader below relies on.
    parameters.DriverType = irr::video::EDT_NULL;
    // Engine messages would otherwise mix with the test output.
    parameters.LoggingLevel = irr::ELL_NONE;
    return irr::createDeviceEx(parameters);
}

// Base of the tests that need documents. googletest builds a new fixture object for each test, so
// textures and documents do not carry over from one test to the next.
class JsonArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { m_device = createNullDevice(); }
    // Gives back the reference createDeviceEx returned. Documents are built on this device, so the
    // test body has to drop them before it ends.
    void TearDown() override { m_device->drop(); }

    // A texture loader that makes a 2 x 2 texture for every name except "missing.png".
    vlkdtools::CVelkJsonReader::TextureLoader textures()
    {
        // The lambda holds `this`, so it may run only while the fixture is alive. It reports
        // failure by a null result with a text in `error`; the reader puts the path of the field
        // in front of that text.
        return [this](const std::string& name, std::string& error) -> irr::video::ITexture*
        {
            if (name == "missing.png")
            {
                error = "cannot read texture missing.png";
                return nullptr;
            }
            irr::video::IVideoDriver* driver = m_device->getVideoDriver();
            // ALL_FIELDS names slot.png twice, and the second lookup finds the texture made for
            // the first. Without this the driver would be asked to add another texture under the
            // same name.
            if (irr::video::ITexture* found = driver->findTexture(name.c_str()))
                return found;
            irr::video::IImage* image =
                driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(2, 2));
            irr::video::ITexture* texture = driver->addTexture(name.c_str(), image);
            // createImage returned a reference that belongs to this function, so it is given up
            // once the texture exists. The texture stays with the driver and is not dropped here.
            image->drop();
            return texture;
        };
    }

    // Reads `text` into a new document; the error text, empty on success.
    std::string readDocument(const std::string& text, velk::CVelkDocument*& document)
    {
        // This object has to outlive the reader, which does not own a description passed to it
        // this way. Declared first, it is destroyed last.
        const Json root = Json::parse(text);
        // The document is handed back even when reading fails, so the caller has to drop it in
        // both cases.
        document = new velk::CVelkDocument(m_device, nullptr);
        vlkdtools::CVelkJsonReader reader(root);
        // Set before read, because textures are resolved while the document describes itself.
        reader.setTextureLoader(textures());
        reader.read([&](velk::CVelkArchive& ar) { document->describe(ar); });
        return reader.getError();
    }

    // Writes the document directly, without the binary form. The returned tree is the caller's own
    // value and can be used after the document is dropped.
    Json writeDocument(velk::CVelkDocument* document)
    {
        vlkdtools::CVelkJsonWriter writer;
        document->describe(writer);
        return writer.takeRoot();
    }

    // The document after a trip through the binary form, as the player would read it.
    velk::CVelkDocument* throughBinary(velk::CVelkDocument* document)
    {
        velk::CVelkSerializer* out = new velk::CVelkSerializer();
        document->serialize(*out);
        // The bytes are copied into a local vector, so they outlive the serializer dropped on the
        // next line.
        std::vector<irr::u8> bytes = out->getBytes();
        out->drop();
        irr::io::IReadFile* file = platform::createMemoryReadFile(bytes, "archive");
        velk::CVelkDocument* loaded = new velk::CVelkDocument(m_device, nullptr);
        // EXPECT is used because the ASSERT macros only work in functions that return void. The
        // document is returned even if loading fails, and the caller has to drop it.
        EXPECT_EQ(loaded->load(file), velk::VLR_OK);
        file->drop();
        return loaded;
    }

    irr::IrrlichtDevice* m_device = nullptr;
};

// Every key of `expected` is in `actual` with the same value; numbers compare as floats.
void expectContains(const Json& expected, const Json& actual, const std::string& path)
{
    // The comparison is one-sided: keys found only in `actual` pass, so the writer may add fields
    // the source text left out. Arrays are stricter, as their lengths must match too.
    if (expected.is_object())
    {
        ASSERT_TRUE(actual.is_object()) << path;
        for (auto it = expected.begin(); it != expected.end(); ++it)
        {
            // This has to come before the lookup, because indexing a const Json with an absent key
            // is not allowed. A failed ASSERT returns from this call only; callers further up the
            // recursion go on with their next key.
            ASSERT_TRUE(actual.contains(it.key())) << path << "." << it.key() << " is missing";
            expectContains(it.value(), actual[it.key()], path + "." + it.key());
        }
    }
    else if (expected.is_array())
    {
        ASSERT_TRUE(actual.is_array()) << path;
        // Checked before the loop, which would otherwise index past the end of a shorter `actual`.
        ASSERT_EQ(expected.size(), actual.size()) << path;
        for (size_t i = 0; i < expected.size(); ++i)
            expectContains(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
    }
    else if (expected.is_number())
    {
        ASSERT_TRUE(actual.is_number()) << path << ": " << actual.dump();
        // Both sides are narrowed because a float field loses the digits a double can hold. The
        // double read from 0.1 differs from the widened 0.1f, 0.10000000149011612, but both narrow
        // to the same float.
        EXPECT_EQ(static_cast<float>(expected.get<double>()), static_cast<float>(actual.get<double>()))
            << path;
    }
    else
        EXPECT_EQ(expected, actual) << path;
}

TEST(JsonValuesTest, FloatsUseTheShortestTextThatReadsBackTheSameFloat)
{
    for (const float value : {0.1f, -3.75f, 1e-7f, 123456.789f, 3.4028235e38f, 0.0f})
    {
        const Json json = vlkdtools::floatToJson(value);
        // Going through dump and parse tests the text itself and not just the number held in
        // memory.
        const Json reread = Json::parse(json.dump());
        ASSERT_TRUE(vlkdtools::floatFromJson(reread).has_value());
        EXPECT_EQ(*vlkdtools::floatFromJson(reread), value) << json.dump();
    }
    // Widening 0.1f to double and printing that would give 0.10000000149011612 instead.
    EXPECT_EQ(vlkdtools::floatToJson(0.1f).dump(), "0.1");
    // JSON has no numbers for NaN and the infinities, so they are spelt as strings.
    EXPECT_EQ(vlkdtools::floatToJson(std::nanf("")), "nan");
    // NaN is unequal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(*vlkdtools::floatFromJson("nan")));
    EXPECT_EQ(*vlkdtools::floatFromJson("-inf"), -HUGE_VALF);
    // An ordinary number inside a string is refused, even though "-inf" as a string is accepted.
    EXPECT_FALSE(vlkdtools::floatFromJson("1.5").has_value());
}

// The text written straight from a value must be the text formatJson gives for its JSON value,
// byte for byte: descriptions written either way must not differ.
TEST(JsonValuesTest, TextWrittenWithoutAJsonValueIsTheFormattedText)
{
    const auto floatText = [](irr::f32 value)
    {
        std::string text;
        vlkdtools::appendFloatText(value, text);
        return text;
    };
    // memcpy gives the float exactly these bits, including NaN payloads that a plain literal
    // cannot spell. Reading through a cast pointer would break the aliasing rules.
    const auto bitsOf = [](irr::u32 bits)
    {
        irr::f32 value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    // Whole numbers, -0, the ends of the exact range, numbers whose double has a longer shortest
    // text than the float (0.5000444 -> 0.5000444000000001), large ones written in full, subnormals,
    // the ends of the float range, NaNs with payloads and the infinities.
    for (const irr::f32 value : {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -3.0f,
                                 16777215.0f,
                                 16777216.0f,
                                 -16777218.0f,
                                 137438969856.0f,
                                 1e10f,
                                 0.1f,
                                 -0.75f,
                                 1e-4f,
                                 9.9999e-5f,
                                 1e15f,
                                 1e16f,
                                 3.4028235e38f,
                                 -1.17549435e-38f,
                                 bitsOf(0x3f0002e9u),
                                 bitsOf(0x00000077u),
                                 bitsOf(0x00000001u),
                                 bitsOf(0x7fc00000u),
                                 bitsOf(0x7fa00001u),
                                 bitsOf(0xffc00000u),
                                 HUGE_VALF,
                                 -HUGE_VALF})
        EXPECT_EQ(floatText(value), vlkdtools::floatToJson(value).dump()) << value;
    // A spread of bit patterns over every exponent and sign.
    for (irr::u64 bits = 0; bits < (1ull << 32); bits += 40009)
    {
        // The counter is 64 bits wide because a 32-bit one could never reach the limit of 2^32.
        // Steps of 40009 give 107351 patterns, about 209 for each exponent and sign, since one
        // such pair spans 8388608 patterns.
        const irr::f32 value = bitsOf(static_cast<irr::u32>(bits));
        // ASSERT stops at the first mismatch; EXPECT could report up to a hundred thousand. The
        // pattern is printed in hex so it can be added to the list above.
        ASSERT_EQ(floatText(value), vlkdtools::floatToJson(value).dump()) << std::hex << bits;
    }

    // The explicit length 12 keeps the text after the zero byte, where the constructor would
    // otherwise stop. The literals before "e" are split because a hex escape takes in each hex
    // digit that follows, and e is one.
    for (const std::string& text :
         {std::string(""), std::string("plain text"), std::string("quote \" and \\ back"),
          std::string("tab\tline\nend"), std::string("nul \0 inside", 12),
          std::string("Gr\xc3\xbc\xc3\x9f"
                      "e"),
          std::string("Gr\xfc\xdf"
                      "e"),
          std::string("\x7f del"), std::string("\xed\xa0\x80")})
    {
        std::string quoted;
        vlkdtools::appendQuotedText(text.data(), text.size(), quoted);
        std::string formatted;
        // textToJson rereads bytes that are not UTF-8 as Latin-1, so appendQuotedText has to make
        // the same choice for the two results to agree.
        vlkdtools::appendFormattedJson(vlkdtools::textToJson(text), 0, formatted);
        EXPECT_EQ(quoted, formatted) << text;
    }

    for (const irr::u32 color : {0u, 0xFFFFFFFFu, 0x801E6E78u, 0x0000000Au})
    {
        std::string text;
        // dump puts quotes around the string, so appendColorText has to write them too. The value
        // 0x0000000A shows that leading zeros are kept: "#0000000A" with its quotes.
        vlkdtools::appendColorText(irr::video::SColor(color), text);
        EXPECT_EQ(text, vlkdtools::colorToJson(irr::video::SColor(color)).dump());
    }
}

TEST(JsonValuesTest, ColoursAreHashAndEightHexDigits)
{
    // The digits run alpha, red, green, blue: here alpha is 80, red 1E, green 6E and blue 78. The
    // next check shows that lower case digits are read as well.
    EXPECT_EQ(vlkdtools::colorToJson(irr::video::SColor(0x801E6E78)), "#801E6E78");
    EXPECT_EQ(vlkdtools::colorFromJson("#801e6e78")->color, 0x801E6E78u);
    // "#+01E6E78" has the right length, eight characters after the hash, but a general number
    // parser would accept its sign. Checking the length and then parsing is therefore not enough.
    for (const char* bad : {"801E6E78", "#1E6E78", "#801E6E78FF", "#80XE6E78", "#+01E6E78"})
        EXPECT_FALSE(vlkdtools::colorFromJson(bad).has_value()) << bad;
    // A plain number is refused even if it holds a valid 32-bit colour.
    EXPECT_FALSE(vlkdtools::colorFromJson(0xFF00FF00u).has_value());
}

TEST(JsonValuesTest, TextsThatAreNotUtf8AreTakenAsLatin1)
{
    // Text that is already valid UTF-8 passes through unchanged and is not encoded a second time.
    EXPECT_EQ(vlkdtools::textToJson("Gr\xc3\xbc\xc3\x9f"
                                    "e"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    // Each byte is taken as the code point of the same number: FC becomes U+00FC, written C3 BC,
    // and DF becomes U+00DF, written C3 9F.
    EXPECT_EQ(vlkdtools::textToJson("Gr\xfc\xdf"
                                    "e"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    // Cut, overlong and surrogate sequences are not UTF-8 either.
    EXPECT_EQ(vlkdtools::textToJson("a\xc3"), "a\xc3\x83");
    // Both bytes are converted one by one: C0 becomes C3 80 and AF becomes C2 AF.
    EXPECT_EQ(vlkdtools::textToJson("\xc0\xaf"), "\xc3\x80\xc2\xaf");
    EXPECT_EQ(vlkdtools::textToJson("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");
    // The bytes FF and FE occur nowhere in valid UTF-8, and a JSON library may throw on such input
    // when it formats a string. The conversion has to happen before that point.
    EXPECT_NO_THROW(vlkdtools::formatJson(vlkdtools::textToJson("\xff\xfe")));
}

TEST(JsonValuesTest, TypeCodesReadAsTextOrNumbers)
{
    // MAKE_IRR_ID puts its first letter in the lowest byte, so the text spells the bytes from low
    // to high.
    const irr::u32 mesh = MAKE_IRR_ID('v', 'm', 's', 'h');
    EXPECT_EQ(vlkdtools::typeCodeToJson(mesh), "vmsh");
    EXPECT_EQ(*vlkdtools::typeCodeFromJson("vmsh"), mesh);
    EXPECT_EQ(*vlkdtools::typeCodeFromJson(Json(mesh)), mesh);
    // The code 7 is no four-letter text, so it stays a number; reading accepts both forms.
    EXPECT_EQ(vlkdtools::typeCodeToJson(7), Json(7));
    // Three letters do not fill a code, and a negative number does not fit the unsigned type.
    EXPECT_FALSE(vlkdtools::typeCodeFromJson("vms").has_value());
    EXPECT_FALSE(vlkdtools::typeCodeFromJson(-1).has_value());
}

TEST(JsonValuesTest, Base64RoundTripsAndRejectsDamage)
{
    const std::string bytes("\x00\x01\xfe\xff\x10", 5);
    // Lengths 0 to 5 meet each remainder of division by 3 twice, which covers endings with no, two
    // and one padding signs. Length 0 also checks that empty input gives an empty result and not a
    // failure.
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        const std::string part = bytes.substr(0, length);
        EXPECT_EQ(*vlkdtools::base64Decode(vlkdtools::base64Encode(part.data(), part.size())), part);
    }
    // In order: a length that is no multiple of four, a single digit whose 6 bits do not fill a
    // byte, data after a padding sign, a foreign character, and a further group after the padded
    // end.
    for (const char* bad : {"AAA", "A===", "AA=A", "AA$A", "AA==AAAA"})
        EXPECT_FALSE(vlkdtools::base64Decode(bad).has_value()) << bad;
}

TEST(JsonValuesTest, ShortArraysOfValuesStayOnOneLine)
{
    const Json value = Json::parse(R"({"a": [1.5, 2, 3], "b": [{"c": true}], "d": {}, "e": []})");
    // "a" holds plain values only and stays on one line, while "b" holds an object and is broken
    // up. Empty objects and arrays stay closed, and the text ends with a newline.
    EXPECT_EQ(vlkdtools::formatJson(value), "{\n  \"a\": [1.5, 2, 3],\n  \"b\": [\n    {\n      \"c\": "
                                            "true\n    }\n  ],\n  \"d\": {},\n  \"e\": []\n}\n");
    EXPECT_EQ(Json::parse(vlkdtools::formatJson(value)), value);
}

// One broken document with the start of the report it must cause. The texts are literals, so the
// pointers stay valid for the whole run.
struct SBadField
{
    const char* json;
    const char* error;
};

// WithParamInterface is added to the fixture because TestWithParam brings its own ::testing::Test
// base, which would then be there twice.
class JsonReaderErrorTest : public JsonArchiveTest, public ::testing::WithParamInterface<SBadField>
{
};

TEST_P(JsonReaderErrorTest, NamesThePathOfTheBadField)
{
    velk::CVelkDocument* document = nullptr;
    const std::string error = readDocument(GetParam().json, document);
    document->drop();
    // Only the start is compared, so an entry can leave out the tail of a long message. "$.titel:
    // unknown field" matches although the report goes on with a bracketed hint. A document read
    // without error gives an empty text and fails here.
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error) << error;
}

// Node records sit at $.scenes[0].sceneGraph.root.children[0] in these cases.
#define NODE(fields) R"({"scenes": [{"sceneGraph": {"root": {"children": [{)" fields R"(}]}}}]})"

// Width 3000000000 is a whole number but lies above 2147483647, the largest signed 32-bit value.
// "vmshx" has five letters, so it is neither a type code nor a number. The grid of 100000 by
// 100000 needs 10000000000 cells, which in 32 bits would wrap to 1410065408, so the size has to be
// computed in a wider type to give this message.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderErrorTest,
    ::testing::Values(
        SBadField{R"({"titel": "x"})", "$.titel: unknown field"},
        SBadField{R"({"settings": {"title": 5}})", "$.settings.title: expected a string"},
        SBadField{R"({"settings": []})", "$.settings: expected an object, found an array"},
        SBadField{R"({"settings": {"window": {"width": 1.5}}})",
                  "$.settings.window.width: expected an integer"},
        SBadField{R"({"settings": {"window": {"width": 3000000000}}})",
                  "$.settings.window.width: expected an integer"},
        SBadField{R"({"settings": {"window": {"flag1": 1}}})",
                  "$.settings.window.flag1: expected true or false"},
        SBadField{R"({"scenes": {"kind": 0}})", "$.scenes: expected an array"},
        SBadField{R"({"scenes": [5]})", "$.scenes[0]: expected an object"},
        SBadField{R"({"scenes": [{}, {"header": {"nmae": "x"}}]})", "$.scenes[1].header.nmae: unknown field"},
        SBadField{R"({"scenes": [{"header": {"background": "#FF00FF"}}]})",
                  "$.scenes[0].header.background: expected a colour"},
        SBadField{R"({"scenes": [{"defaultCamera": {"position": [1, 2]}}]})",
                  "$.scenes[0].defaultCamera.position: expected an array of 3 numbers"},
        SBadField{R"({"scenes": [{"options": {"option4": "big"}}]})",
                  "$.scenes[0].options.option4: expected a number"},
        SBadField{NODE(R"("type": "vmsh", "visible": "yes")"),
                  "$.scenes[0].sceneGraph.root.children[0].visible: expected true or false"},
        SBadField{NODE(R"("type": "vmshx")"),
                  "$.scenes[0].sceneGraph.root.children[0].type: expected an integer"},
        SBadField{NODE(R"("type": "vmsh", "payload": {"box": [0, 0, 0, 1, 1, 1]})"),
                  "$.scenes[0].sceneGraph.root.children[0].payload.box: expected a box"},
        SBadField{NODE(R"("type": "vmsh", "payload": {"mesh": {"mesh": {"buffers": []}}})"),
                  "$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh: a mesh needs its \"file\""},
        SBadField{
            NODE(R"("type": "vmsh", "payload": {"mesh": {"mesh": {"file": "cube.obj"}}})"),
            "$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.file: meshes cannot be loaded here"},
        SBadField{NODE(R"("type": "vsky", "materials": [{"layer0": {"texture": "missing.png"}}])"),
                  "$.scenes[0].sceneGraph.root.children[0].materials[0].layer0.texture: cannot read texture "
                  "missing.png"},
        SBadField{NODE(R"("type": "vcam", "payload": {"fieldOfView": 1, "fieldOfVeiw": 2})"),
                  "$.scenes[0].sceneGraph.root.children[0].payload.fieldOfVeiw: unknown field"},
        SBadField{NODE(R"("type": "vlgh", "payload": {"diffuseColor": "#FFFFFFFF"})"),
                  "$.scenes[0].sceneGraph.root.children[0].payload.diffuseColor: expected an object"},
        SBadField{NODE(R"("type": "vlgh", "children": {"type": "vcam"})"),
                  "$.scenes[0].sceneGraph.root.children[0].children: expected an array"},
        // A grid is checked against its cells before room is made for it.
        SBadField{NODE(R"("type": "vmsh", "metadata": {"entries": [{"entryType": 0, "gridWidth": 100000,
                          "gridHeight": 100000, "cells": "AAEC"}]})"),
                  "$.scenes[0].sceneGraph.root.children[0].metadata.entries[0].cells: expected 10000000000 "
                  "bytes, found 3"},
        SBadField{
            NODE(R"("type": "vmsh", "metadata": {"entries": [{"entryType": 0, "gridWidth": 2,
                          "gridHeight": 2}]})"),
            "$.scenes[0].sceneGraph.root.children[0].metadata.entries[0].cells: expected the 4 bytes"}));

TEST_F(JsonArchiveTest, AbsentKeysKeepDefaultsAndAbsentPayloadsStillCreateTheirNode)
{
    velk::CVelkDocument* document = nullptr;
    // The scene record has no "kind" and the node no "payload"; both must still be created from
    // defaults.
    ASSERT_EQ(readDocument(NODE(R"("type": "vcam", "name": "cam")"), document), "");
    velk::CVelkScene* scene = document->getScene(0);
    ASSERT_NE(scene, nullptr);
    const irr::core::list<irr::scene::ISceneNode*>& children =
        scene->getSceneManager()->getRootSceneNode()->getChildren();
    // Guards the dereference of begin() below, which is not valid on an empty list.
    ASSERT_EQ(children.size(), 1u);
    irr::scene::ISceneNode* camera = *children.begin();
    // The cast is needed because the four-letter code is a number of its own and not a named value
    // of the engine's enumeration.
    EXPECT_EQ(camera->getType(), static_cast<irr::scene::ESCENE_NODE_TYPE>(MAKE_IRR_ID('v', 'c', 'a', 'm')));
    EXPECT_STREQ(camera->getName(), "cam");
    EXPECT_EQ(camera->getScale(), irr::core::vector3df(1, 1, 1));
    EXPECT_TRUE(camera->isVisible());
    document->drop();
}

// Every field of the records built so far, each away from its default, must come back from the
// binary document unchanged.
// A document that sets every field of the records it holds.
const char ALL_FIELDS[] = R"({
      "startScene": {"index": 1},
      "settings": {
        "formatNumber": 3, "title": "All fields",
        "window": {"width": 800, "height": 600, "driverType": 2, "colorBits": 32, "optionA": 7, "depthBits": 24,
                   "optionB": 9, "flag1": true, "flag2": false, "flag3": true, "flag4": true},
        "image": {"width": 300, "height": 200, "optionC": 5, "optionD": 6, "imageFlags": 1, "image": "splash.png"},
        "text": {"width": 100, "height": 50, "optionC": 1, "optionD": 2, "optionE": 3, "text": "Loading", "optionF": 4},
        "fullscreenWindow": {"width": 1024, "height": 768, "driverType": 3, "colorBits": 24, "optionA": 1,
                             "depthBits": 32, "optionB": 2, "flag1": false, "flag2": true, "flag3": false, "flag4": true}
      },
      "scenes": [
        {"kind": 0, "header": {"name": "First", "background": "#FF102030"}},
        {
          "kind": 0,
          "header": {"name": "Second", "background": "#80405060"},
          "defaultCamera": {"position": [1, 2, 3], "target": [4, 5, 6]},
          "options": {"option1": 8, "option2": 512, "option3": 2000, "option4": 0.5, "option5": 2, "flag1": true,
                      "flag2": false},
          "sceneGraph": {"root": {
            "name": "root", "visible": true, "automaticCulling": 0,
            "payload": {"red": 0.25, "green": 0.5, "blue": 0.75, "alpha": 1},
            "children": [
              {"type": "vcam", "id": 10, "name": "camera", "position": [1, 2, 3], "rotation": [10, 20, 30],
               "scale": [1, 2, 3], "visible": false, "automaticCulling": 2,
               "payload": {"box": {"min": [-1, -2, -3], "max": [1, 2, 3]}, "target": [7, 8, 9],
                           "upVector": [0, 0, 1], "fieldOfView": 0.9, "aspectRatio": 1.5, "nearValue": 0.5,
                           "farValue": 5000, "active": true}},
              {"type": "vlgh", "id": 11, "name": "light", "position": [5, 6, 7], "rotation": [1, 2, 3],
               "scale": [2, 2, 2], "visible": true, "automaticCulling": 3,
               "payload": {"box": {"min": [-2, -2, -2], "max": [2, 2, 2]}, "type": 1,
                           "diffuseColor": {"red": 0.5, "green": 0.25, "blue": 0.125, "alpha": 0.75},
                           "specularColor": {"red": 0.1, "green": 0.2, "blue": 0.3, "alpha": 0.4},
                           "castShadows": true, "direction": [0, -1, 0], "radius": 250},
               "children": [
                 {"type": "vmsh", "id": 12, "name": "empty mesh", "position": [1, 1, 1], "rotation": [0, 90, 0],
                  "scale": [3, 3, 3], "visible": false, "automaticCulling": 0,
                  "payload": {"box": {"min": [-5, -5, -5], "max": [5, 5, 5]}, "readOnlyMaterials": false,
                              "reservedFlag": false, "collision": true, "occludesLight": false,
                              "meshSource": {"name": "source.obj"}},
                  "metadata": {"entries": [
                    {"entryType": 0, "gridWidth": 3, "gridHeight": 1, "cells": "AAEC",
                     "textureSlots": {"slot0": "", "slot1": "slot.png", "slot20": "slot.png"}, "style": 2,
                     "texture": "room.png", "factor": 2.5, "vector": [1, 2, 3]}]}}
               ]},
              {"type": "vsky", "id": 13, "name": "sky", "visible": true, "automaticCulling": 0,
               "materials": [
                 {"type": 1, "ambient": "#FF010203", "diffuse": "#FF040506", "emissive": "#FF070809",
                  "specular": "#FF0A0B0C", "shininess": 20, "typeParam": 0.5, "typeParam2": 0.25, "wireframe": true,
                  "gouraudShading": false, "lighting": false, "zWrite": false, "zBuffer": 2, "backfaceCulling": false,
                  "frontfaceCulling": true, "fog": true, "normalizeNormals": true,
                  "layer0": {"texture": "front.png", "bilinearFilter": false, "trilinearFilter": true,
                             "anisotropicFilter": true, "textureWrap": 2},
                  "layer1": {"texture": "lightmap.png", "textureWrap": 3}},
                 {"layer0": {"texture": "left.png"}}, {"layer0": {"texture": "back.png"}},
                 {"layer0": {"texture": "right.png"}}, {"layer0": {"texture": "top.png"}},
                 {"layer0": {"texture": "bottom.png"}}
               ]}
            ]}}
        }
      ],
      "script": {"text": "print(\"hello\");"}
    })";

TEST_F(JsonArchiveTest, EveryFieldSurvivesTextToDocumentToText)
{
    const char* text = ALL_FIELDS;
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(readDocument(text, document), "");
    // The text is written from the reloaded document, so a field lost in the reader, the
    // serializer, the loader or the writer shows up as a difference.
    velk::CVelkDocument* loaded = throughBinary(document);
    Json written = writeDocument(loaded);

    Json expected = Json::parse(text);
    // The sky box keeps its materials in its mesh: they come back as the mesh's buffers. (It clamps
    // the first layer of each, so that layer's wrap is given as clamp to edge.)
    Json& sky = expected["scenes"][1]["sceneGraph"]["root"]["children"][2];
    Json buffers = Json::array();
    // The six entries of "materials" become six buffers, each an object with one "material" key,
    // in the same order.
    for (Json& material : sky["materials"])
        buffers.push_back({{"material", material}});
    // The old key has to go, since expectContains would demand it in the written text.
    sky.erase("materials");
    // The sky box has no payload in the source text, so these lookups create the nested objects on
    // the way.
    sky["payload"]["mesh"]["mesh"]["buffers"] = buffers;
    expectContains(expected, written, "$");
    loaded->drop();
    document->drop();
}

TEST_F(JsonArchiveTest, StreamedTextIsTheFormattedTextOfTheWholeObject)
{
    velk::CVelkDocument* document = nullptr;
    ASSERT_EQ(readDocument(ALL_FIELDS, document), "");
    // Built by the tree writer and formatted in one go, this is the reference for the streamed
    // text.
    const std::string whole = vlkdtools::formatJson(writeDocument(document));

    std::string streamed;
    int pieces = 0;
    vlkdtools::CVelkJsonWriter writer;
    // The sink has to be set before describe, which produces the text. Pieces may split the text
    // at any point, so they are simply joined; returning true reports success.
    writer.streamTo(
        [&](const char* text, size_t size)
        {
            streamed.append(text, size);
            ++pieces;
            return true;
        });
    document->describe(writer);
    // Called after describe: the result of the whole stream is known only here.
    EXPECT_TRUE(writer.finishStream());
    EXPECT_EQ(streamed, whole);
    EXPECT_GE(pieces, 1);

    // A sink that fails is reported at the end.
    vlkdtools::CVelkJsonWriter failing;
    // describe returns no status, so a refused piece must be remembered until finishStream.
    failing.streamTo([](const char*, size_t) { return false; });
    document->describe(failing);
    EXPECT_FALSE(failing.finishStream());
    document->drop();

    // Lists of every depth, empty objects among their elements, action lists (flagged present, then
    // written), and a root without lists.
    for (
        const char* text :
        {R"({"scenes": [{}, {"sceneGraph": {"root": {"children": [{"type": "vdyt", "children": [{"type": "vdyt"}]},
             {"type": "vdyt", "behaviours": [{"kind": "cameraFps"}, {"kind": "onKeyPress", "key": "P", "action": [{"kind": "switchToScene", "scene": "B"}]}, {"kind": "onKeyPress", "key": "Q", "action": []}]}]}}}]})",
         R"({"settings": {"title": "no scenes"}})"})
    {
        // The pointer is free for reuse, as the previous document was dropped. ASSERT stops the
        // test if the text itself cannot be read.
        ASSERT_EQ(readDocument(text, document), "") << text;
        std::string out;
        vlkdtools::CVelkJsonWriter again;
        again.streamTo(
            [&](const char* piece, size_t size)
            {
                out.append(piece, size);
                return true;
            });
        document->describe(again);
        ASSERT_TRUE(again.finishStream());
        // The same document is described twice, once into each kind of writer, so describing it
        // for writing must leave it unchanged.
        EXPECT_EQ(out, vlkdtools::formatJson(writeDocument(document))) << text;
        document->drop();
    }
}

TEST_F(JsonArchiveTest, ReaderThatOwnsTheDescriptionReadsAsTheOneThatDoesNot)
{
    velk::CVelkDocument* kept = nullptr;
    ASSERT_EQ(readDocument(ALL_FIELDS, kept), "");
    velk::CVelkDocument* owned = new velk::CVelkDocument(m_device, nullptr);
    // The parsed description is a temporary, so the reader has to take it over; a reference to it
    // would dangle after this line. Owning it also lets the reader release elements it has
    // finished with.
    vlkdtools::CVelkJsonReader reader(Json::parse(ALL_FIELDS));
    reader.setTextureLoader(textures());
    EXPECT_TRUE(reader.read([&](velk::CVelkArchive& ar) { owned->describe(ar); })) << reader.getError();
    // Compares the complete trees, so unlike expectContains it also notices extra keys.
    EXPECT_EQ(writeDocument(owned), writeDocument(kept));
    owned->drop();
    kept->drop();

    // Errors after elements that were let go still name their place.
    velk::CVelkDocument* bad = new velk::CVelkDocument(m_device, nullptr);
    // The bad field sits in the second child of the second scene. The earlier elements have been
    // read by then, and the path must still count them, giving scenes[1] and children[1].
    vlkdtools::CVelkJsonReader badReader(Json::parse(
        R"({"scenes": [{}, {"sceneGraph": {"root": {"children": [{"type": "vdyt"}, {"type": "vdyt", "nmae": 1}]}}}]})"));
    EXPECT_FALSE(badReader.read([&](velk::CVelkArchive& ar) { bad->describe(ar); }));
    EXPECT_EQ(badReader.getError(), "$.scenes[1].sceneGraph.root.children[1].nmae: unknown field "
                                    "(or a field this record does not use)");
    bad->drop();
}

} // namespace
