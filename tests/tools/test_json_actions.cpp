// The text form of action lists: kinds and settings by name, nodes named in references, and the
// reader's reports on what it cannot take.

#include "tools/common/CVelkJsonReader.h"
#include "tests/tools/StreamedText.h"
#include "tools/common/CVelkJsonWriter.h"
#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/document/CVelkSerializer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace irr;
using vlkdtools::Json;

namespace
{

// Builds a small scene of named nodes and passes action lists through text against it: read()
// turns text into a list, write() turns a list into text, and bytesOf() makes two lists
// comparable. Lists that read() hands out belong to the test, which must drop them.
class JsonActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        m_device = createDeviceEx(parameters);
        m_smgr = m_device->getSceneManager();
        // Each node serves one case of naming: Door and Lamp have names of their own, the two
        // Twins share one, and the last has a usable name but the id -1, which the reader treats
        // as none.
        addNode(20, "Door");
        addNode(21, "Lamp");
        addNode(30, "Twin");
        addNode(31, "Twin");
        addNode(-1, "Nameless id");
    }
    void TearDown() override { m_device->drop(); }

    void addNode(s32 id, const char* name)
    {
        // Without a parent the node goes under the root scene node, the one read() and write()
        // open as their scope. The scene keeps it, so there is nothing to drop here.
        scene::ISceneNode* node = m_smgr->addEmptySceneNode(nullptr, id);
        node->setName(name);
    }

    // The list as the action list field of a record writes it in text form.
    Json write(velk::IVelkActionList* list)
    {
        // Runs twice, once for the writer below and once for the streaming one, so it must leave
        // the list unchanged. The scope has to surround the field for ids to be written as node
        // names.
        const auto describe = [&](vlkdtools::CVelkJsonWriter& writer)
        {
            writer.beginNodeScope(m_smgr->getRootSceneNode());
            velk::describeActionListField(writer, "actions", list);
            writer.endNodeScope(m_smgr->getRootSceneNode());
        };
        vlkdtools::CVelkJsonWriter writer;
        describe(writer);
        EXPECT_EQ(streamedText(describe), vlkdtools::formatJson(writer.getRoot()));
        // Taking the root comes last because the comparison above still needs it in the writer.
        return writer.takeRoot();
    }

    // Reads `text` as a record holding an action list field; the error, empty on success.
    std::string read(const std::string& text, velk::IVelkActionList*& list)
    {
        // Declared before the reader so that it outlives it.
        const Json root = Json::parse(text);
        vlkdtools::CVelkJsonReader reader(root);
        // The list comes back through the reference even when an error is returned, which is why
        // callers check it for null and drop it after a failed read.
        reader.read(
            [&](velk::CVelkArchive& ar)
            {
                ar.beginNodeScope(m_smgr->getRootSceneNode());
                velk::describeActionListField(ar, "actions", list);
                ar.endNodeScope(m_smgr->getRootSceneNode());
            });
        return reader.getError();
    }

    // Comparing serialized bytes covers every setting that is serialized, beyond the few the tests
    // check by name.
    static std::vector<u8> bytesOf(velk::IZQActionHandler* list)
    {
        velk::CVelkSerializer out;
        list->serialize(out);
        return out.getBytes();
    }

    IrrlichtDevice* m_device = nullptr;
    scene::ISceneManager* m_smgr = nullptr;
};

TEST_F(JsonActionsTest, ListsTravelThroughTextUnchangedAndNameTheirNodes)
{
    // The list mixes the forms a reference can take: a unique name, an id whose name is shared
    // (31), an id no node has (77) and the current node. Its last action gives the kind as a
    // number.
    const std::string text = R"({"actions": [
        {"kind": "setVisibility", "mode": "invisible", "node": "Door"},
        {"kind": "setPosition", "mode": "relativeToNode", "node": 31, "relativeToNode": "Lamp",
         "vector": [0, 2, 0], "move": "animated", "durationMs": 1500},
        {"kind": "setCameraTarget", "mode": "moveBy", "currentNode": true, "vector": [0, 0, 10]},
        {"kind": "if", "variable": "clicks", "comparison": "bigger", "value": "2", "actions": [
            {"kind": "switchToScene", "scene": "Garden"},
            {"kind": "setVariable", "variable": "clicks", "operation": "set", "value": "0"}]},
        {"kind": "if", "variable": "never", "actions": []},
        {"kind": "setVariable", "variable": "clicks", "operation": "add", "value": "1"},
        {"kind": "restartBehaviours", "node": "Lamp"},
        {"kind": "setActiveCamera", "camera": 77},
        {"kind": "openWebpage", "url": "http://example.org/"},
        {"kind": "executeJavaScript", "script": "showMap"},
        {"kind": "quit"},
        {"kind": 13, "bullet": "nodeClone", "bulletNode": "Door", "damage": 25}
    ]})";
    velk::IVelkActionList* list = nullptr;
    ASSERT_EQ(read(text, list), "");
    auto* handler = dynamic_cast<velk::IZQActionHandler*>(list);
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->getActionCount(), 12u);
    auto* position = dynamic_cast<velk::CZQActionChangeSceneNodePosition*>(handler->getAction(1));
    // Whichever way the text names a node, the action holds an id: 31 was given as such, while
    // "Lamp" was looked up and became 21.
    EXPECT_EQ(position->change.target.id, 31);
    EXPECT_EQ(position->change.relativeTo.id, 21);
    EXPECT_TRUE(position->change.animated);
    EXPECT_EQ(position->change.duration, 1500);
    auto* empty = dynamic_cast<velk::CZQActionIf*>(handler->getAction(4));
    // An empty array makes a list with no actions, which differs from having no list; the missing
    // key at the end of this test gives null instead.
    ASSERT_NE(empty->getActions(), nullptr);
    EXPECT_EQ(empty->getActions()->getActionCount(), 0u);
    EXPECT_EQ(dynamic_cast<velk::CZQActionShoot*>(handler->getAction(11))->bulletNodeId, 20);

    const Json written = write(list);
    const Json& actions = written.at("actions");
    EXPECT_EQ(actions[0].at("kind"), "setVisibility");
    EXPECT_EQ(actions[0].at("node"), "Door");
    // A node whose name is not its alone keeps its id; so does an id that names no node.
    EXPECT_EQ(actions[1].at("node"), 31);
    EXPECT_EQ(actions[1].at("relativeToNode"), "Lamp");
    EXPECT_EQ(actions[3].at("actions")[0].at("kind"), "switchToScene");
    // The empty list must be written out, or reading the text again would give an If with no list
    // and the bytes below would differ.
    EXPECT_EQ(actions[4].at("actions"), Json::array());
    EXPECT_EQ(actions[7].at("camera"), 77);
    // Kind 13 went in as a number and comes out by its name.
    EXPECT_EQ(actions[11].at("kind"), "shoot");

    // Read again, the text gives the same list.
    velk::IVelkActionList* again = nullptr;
    ASSERT_EQ(read(written.dump(), again), "");
    // This closes the circle: names written for ids must resolve to the same ids, so "Door" has to
    // become 20 again.
    EXPECT_EQ(bytesOf(dynamic_cast<velk::IZQActionHandler*>(again)), bytesOf(handler));
    again->drop();
    list->drop();

    // Without the key there is no list.
    velk::IVelkActionList* none = nullptr;
    ASSERT_EQ(read("{}", none), "");
    EXPECT_EQ(none, nullptr);
}

TEST_F(JsonActionsTest, WhatCannotBeReadIsReportedWithItsPath)
{
    struct SCase
    {
        const char* text;
        const char* error;
    };
    // Each error begins with the path of the offending value, counted from the root with indices
    // from 0. The Twin case sits inside an If to show that the path follows nested lists: the
    // second action, then its first.
    const SCase cases[] = {
        {R"({"actions": [{"kind": "setVisibility", "node": "Window"}]})",
         "$.actions[0].node: no node of this scene is named \"Window\""},
        {R"({"actions": [{"kind": "quit"}, {"kind": "if", "variable": "a", "actions": [
             {"kind": "restartBehaviours", "node": "Twin"}]}]})",
         "$.actions[1].actions[0].node: 2 nodes are named \"Twin\"; name the one meant by its id"},
        {R"({"actions": [{"kind": "setVisibility", "node": "Nameless id"}]})",
         "$.actions[0].node: the node \"Nameless id\" has no id; give it one to name it here"},
        {R"({"actions": [{"kind": "setVisibility", "node": true}]})",
         "$.actions[0].node: expected the name of a node or its id, found true"},
        {R"({"actions": [{"kind": "hide"}]})", "$.actions[0].kind: expected \"setVisibility\""},
        {R"({"actions": [{"kind": 19}]})", "$.actions[0].kind: no action of kind 19 exists"},
        {R"({"actions": [{"mode": 1}]})", "$.actions[0].kind: an action needs a kind"},
        {R"({"actions": [{"kind": "quit", "colour": 1}]})", "$.actions[0].colour: unknown field"},
        {R"({"actions": [{"kind": "setVariable", "operation": "power"}]})",
         "$.actions[0].operation: expected \"set\""},
        {R"({"actions": {"kind": "quit"}})", "$.actions: expected an array"},
    };
    for (const SCase& c : cases)
    {
        velk::IVelkActionList* list = nullptr;
        const std::string error = read(c.text, list);
        // Only the beginning is compared, up to the length of the expected text, so a message may
        // go on, for example with further accepted names.
        EXPECT_EQ(error.compare(0, std::strlen(c.error), c.error), 0) << c.text << "\n" << error;
        if (list)
            list->drop();
    }
}

TEST_F(JsonActionsTest, NamesNeedAScopeAndIfsNestOnlySoDeep)
{
    // Outside a scene there is nothing to look a name up in.
    const Json root = Json::parse(R"({"actions": [{"kind": "setVisibility", "node": "Door"}]})");
    // Uses the reader directly because read() would open a node scope. Door exists in the scene,
    // yet the name must be refused without one.
    vlkdtools::CVelkJsonReader reader(root);
    velk::IVelkActionList* list = nullptr;
    reader.read([&](velk::CVelkArchive& ar) { velk::describeActionListField(ar, "actions", list); });
    EXPECT_EQ(reader.getError(), "$.actions[0].node: a node can be named only inside a scene; give its id");
    if (list)
        list->drop();

    // Builds 100 Ifs, each the only action of the one around it, well past the limit of 32. Every
    // level opens an object and an array, so each is closed by "]}", and one more pair closes the
    // outermost list.
    std::string deep = R"({"actions": [)";
    for (u32 i = 0; i < 100; ++i)
        deep += R"({"kind": "if", "variable": "v", "actions": [)";
    for (u32 i = 0; i < 100; ++i)
        deep += "]}";
    deep += "]}";
    // Reset because the pointer may still hold the list dropped above, and the check at the end
    // would drop it again.
    list = nullptr;
    std::string error = read(deep, list);
    // Searched for anywhere in the message, since the path in front of it grows with the nesting.
    EXPECT_NE(error.find("If actions nest at most 32 deep"), std::string::npos) << error;
    if (list)
        list->drop();
}

} // namespace
