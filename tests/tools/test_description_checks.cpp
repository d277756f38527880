/*
 * Runs checkDescription on small scene descriptions and pins down which findings come back and
 * under which path. The helper parses the text and passes on the set of known mesh names, empty
 * unless a test gives one. Tests assert the number of findings before they look at the first.
 */
#include "tools/common/DescriptionChecks.h"

#include <gtest/gtest.h>

using vlkdtools::Json;

namespace
{

std::vector<vlkdtools::SDescriptionFinding> check(const char* text, const std::set<std::string>& meshes = {})
{
    return vlkdtools::checkDescription(Json::parse(text), meshes);
}

TEST(DescriptionChecks, SceneSwitchesInNestedActionListsMustNameAScene)
{
    // Names are matched by case: "Hall" passes, while "hall", one list deeper, is the single
    // finding.
    const auto findings = check(R"({"scenes": [
        {"header": {"name": "Hall"}, "sceneGraph": {"root": {"children": [{"type": "vdyt", "behaviours": [
          {"kind": "timer", "action": [
            {"kind": "switchToScene", "scene": "Hall"},
            {"kind": "if", "actions": [{"kind": "switchToScene", "scene": "hall"}]}]}]}]}}}]})");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_TRUE(findings[0].error);
    EXPECT_EQ(findings[0].path,
              "$.scenes[0].sceneGraph.root.children[0].behaviours[0].action[1].actions[0].scene");
    EXPECT_EQ(findings[0].message, "there is no scene named \"hall\" (the scenes: \"Hall\")");
}

TEST(DescriptionChecks, IdsAreUniquePerSceneAndMinusOneIsNoId)
{
    // Id 3 occurs once in each scene and -1 twice in the first; neither counts as a duplicate.
    const auto findings = check(R"({"scenes": [
        {"sceneGraph": {"root": {"id": -1, "children": [{"type": "vdyt", "id": -1}, {"type": "vdyt", "id": 3}]}}},
        {"sceneGraph": {"root": {"children": [{"type": "vdyt", "id": 3}]}}}]})");
    EXPECT_TRUE(findings.empty());
}

TEST(DescriptionChecks, AnimatedMeshNodesFindTheirMeshByStoredName)
{
    const char* text = R"({"scenes": [{"sceneGraph": {"root": {"children": [
        {"type": "vanm", "payload": {"mesh": "character.b3d"}}, {"type": "vanm", "payload": {"mesh": ""}}]}}}]})";
    EXPECT_TRUE(check(text, {"character.b3d"}).empty());
    // Without known meshes only "character.b3d" is reported; the empty mesh name of the second
    // node is accepted.
    const auto findings = check(text);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].path, "$.scenes[0].sceneGraph.root.children[0].payload.mesh");
}

} // namespace
