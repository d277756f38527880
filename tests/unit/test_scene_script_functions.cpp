/*
 * Runs short scripts against a small live scene and checks three things: the text a call returns,
 * the lines it logs and the state of the real nodes. Each test starts from the same tree, and the
 * script reaches its nodes through the globals group, cube and light while the test keeps C++
 * pointers to them. A node counts as valid only if it is found in the scene the engine was last
 * given, so several tests switch scenes or remove nodes and then use an old handle. The log is
 * shared by all steps of a test and is cleared before a step whose output must be seen alone.
 */
#include "ScriptTestSupport.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <unistd.h>

using namespace irr;
using testsupport::ScriptTest;

namespace
{

// The order of creation is part of the contract: the cube is child 0 of the group and the light is
// child 1. Tests use these indices, the child count of 2 and the light's values directly, so a
// node added here would change their expected results.
class SceneScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first because smgr and engine are used right after it.
        ScriptTest::SetUp();
        // A null parent hangs the node under the scene root, which is why the root is later
        // expected to have exactly one child.
        parent = smgr->addEmptySceneNode(nullptr, 1);
        parent->setName("parent");
        cube = smgr->addCubeSceneNode(10.f, parent, 2);
        cube->setName("cube");
        // Colour and radius are read back through the script in the Properties test, as (1, 0.5,
        // 0) and 50.
        light = smgr->addLightSceneNode(parent, core::vector3df(0, 0, 0), video::SColorf(1.f, 0.5f, 0.f),
                                        50.f, 3);
        engine->setSceneManager(smgr);
        setPointer("group", parent);
        setPointer("cube", cube);
        setPointer("light", light);
    }

    // The scene graph owns these nodes and the fixture holds no reference of its own. A test that
    // removes a node through the script must stop using the matching pointer, and sets it to
    // nullptr.
    scene::ISceneNode* parent = nullptr;
    scene::ISceneNode* cube = nullptr;
    scene::ILightSceneNode* light = nullptr;
};

// Every function's argument count and node checks, with their exact texts.
TEST_F(SceneScriptTest, MisuseMessages)
{
    // The stranger is a live node in a second scene. Its calls must therefore fail because it does
    // not belong to the engine's scene, not because the pointer is stale.
    scene::ISceneManager* other = smgr->createNewSceneManager();
    scene::ISceneNode* stranger = other->addEmptySceneNode();
    setPointer("stranger", stranger);
    // The bad indices sit right at the limits: the group has two children, so 2 is the first index
    // past the end, and the cube has one material, so 1 is. Each range is also tried with -1 where
    // a getter takes an index.
    const struct
    {
        const char* call;
        const char* message;
        // The value a failed call gives back depends on the function: counts give 0, property
        // getters and the texture loader give false, and the rest give null. Scripts can rely on
        // this, so it is checked along with the message.
        const char* result;
    } cases[] = {
        {"zqbSetSceneNodeProperty(cube, \"Name\")", "Could not set property, wrong amount of parameters.",
         "null"},
        {"zqbSetSceneNodeProperty(stranger, \"Name\", \"x\")",
         "Could not set property, provided scene node is invalid.", "null"},
        {"zqbSetSceneNodeProperty(cube, \"Nope\", 1)", "Property does not exist: Nope", "null"},
        {"zqbGetSceneNodeProperty(cube)", "Could get property, wrong amount of parameters.", "false"},
        {"zqbGetSceneNodeProperty(stranger, \"Name\")",
         "Could not get property, provided scene node is invalid.", "false"},
        {"zqbGetSceneNodeProperty(cube, \"Nope\")", "Property does not exist: Nope", "false"},
        {"zqbGetSceneNodeChildCount()", "Could not get child count, wrong amount of parameters.", "0"},
        {"zqbGetSceneNodeChildCount(stranger)", "Could not get child count, provided scene node is invalid.",
         "0"},
        {"zqbGetChildSceneNode(group)", "Could not get child, wrong amount of parameters.", "null"},
        {"zqbGetChildSceneNode(stranger, 0)", "Could not get child, provided scene node is invalid.", "null"},
        {"zqbGetChildSceneNode(group, 2)", "Could not get child, provided index is invalid.", "null"},
        {"zqbGetChildSceneNode(group, -1)", "Could not get child, provided index is invalid.", "null"},
        {"zqbRemoveSceneNode(cube, 1)", "Could not remove node, wrong amount of parameters.", "null"},
        {"zqbRemoveSceneNode(stranger)", "Could not remove node, provided scene node is invalid.", "null"},
        {"zqbLoadTexture()", "Could not load texture, wrong amount of parameters.", "false"},
        {"zqbGetSceneNodeMaterialCount(1, 2)", "Could not get material count, wrong amount of parameters.",
         "0"},
        {"zqbGetSceneNodeMaterialCount(stranger)",
         "Could not get material count, provided scene node is invalid.", "0"},
        {"zqbGetSceneNodeMaterialProperty(cube, 0)",
         "Could not get material property, wrong amount of parameters.", "false"},
        {"zqbGetSceneNodeMaterialProperty(stranger, 0, \"Lighting\")",
         "Could not get material property, provided scene node is invalid.", "false"},
        {"zqbGetSceneNodeMaterialProperty(cube, -1, \"Lighting\")",
         "Could not get material property, invalid material index.", "false"},
        {"zqbGetSceneNodeMaterialProperty(cube, 1, \"Lighting\")",
         "Could not get material property, invalid material index.", "false"},
        {"zqbSetSceneNodeMaterialProperty(cube, 0, \"Lighting\")",
         "Could not set material property, wrong amount of parameters.", "null"},
        {"zqbSetSceneNodeMaterialProperty(stranger, 0, \"Lighting\", false)",
         "Could not set material property, provided scene node is invalid.", "null"},
        {"zqbSetSceneNodeMaterialProperty(cube, 1, \"Lighting\", false)",
         "Could not set material property, invalid material index.", "null"},
        {"zqbPlaySound(\"a.wav\", 2)", "Could not play sound, wrong amount of parameters", "null"},
        {"zqbGetSceneNodeType()", "Could not get scene node type, wrong amount of parameters.", "null"},
        {"zqbGetSceneNodeType(stranger)", "Could not get scene node type, provided scene node is invalid.",
         "null"},
        {"zqbSetWorkingDirectory()", "Could not set working directory, wrong amount of parameters.", "null"},
        {"zqbSetSceneNodePositionWithoutCollision(cube, 1, 2)",
         "Could not set property, wrong amount of parameters.", "null"},
        {"zqbSetSceneNodePositionWithoutCollision(stranger, 1, 2, 3)",
         "Could not set property, provided scene node is invalid.", "null"},
        {"zqbSetSceneNodeAnimation(cube)", "Could not set animation, wrong amount of parameters.", "null"},
        {"zqbSetSceneNodeAnimation(stranger, \"All\")",
         "Could not set animation, provided scene node is invalid.", "null"},
        {"zqbSetSceneNodeAnimationLoop(cube, true, 1)",
         "Could not set animation, wrong amount of parameters.", "null"},
        {"zqbSetSceneNodeAnimationLoop(null, true)",
         "Could not set animation, provided scene node is invalid.", "null"},
        {"zqbSetSceneNodeAnimationSpeed(cube)", "Could not set animation, wrong amount of parameters.",
         "null"},
        {"zqbSetSceneNodeAnimationSpeed(42, 1.0)", "Could not set animation, provided scene node is invalid.",
         "null"},
    };
    for (const auto& c : cases)
    {
        // Clearing per row makes the size check below mean one message for this call. That check
        // is an ASSERT because the line after it reads element 0.
        log.lines.clear();
        EXPECT_EQ(evaluate(c.call), c.result) << c.call;
        ASSERT_EQ(log.lines.size(), 1u) << c.call;
        EXPECT_EQ(log.lines[0], c.message) << c.call;
    }
    // Nothing changed on the way.
    EXPECT_EQ(parent->getChildren().size(), 2u);
    EXPECT_EQ(cube->getPosition(), core::vector3df(0, 0, 0));
    EXPECT_TRUE(cube->getMaterial(0).Lighting);
    // The stranger lives only as long as its scene manager, so the manager is released after the
    // last row has used it.
    other->drop();
}

TEST_F(SceneScriptTest, NodeKeptAcrossSceneSwitchOrRemovalIsInvalid)
{
    // A global slot rather than a local, so that the handle outlives this run and can be used by
    // the later ones.
    ASSERT_TRUE(run("kept <- zqbGetSceneNodeFromName(\"cube\");"));
    scene::ISceneManager* other = smgr->createNewSceneManager();
    // The cube still exists in the first scene, but the engine now searches the second one. The
    // old handle is refused and the lookup by name finds nothing.
    engine->setSceneManager(other);
    log.lines.clear();
    EXPECT_EQ(evaluate("zqbGetSceneNodeChildCount(kept)"), "0");
    EXPECT_TRUE(log.contains("Could not get child count, provided scene node is invalid."));
    EXPECT_EQ(evaluate("zqbGetSceneNodeFromName(\"cube\")"), "null");
    // The first scene is put back before the second is released. The removal below also depends on
    // it, since kept must be found again to be removed.
    engine->setSceneManager(smgr);
    other->drop();

    // Removed, and freed: the kept pointer is only compared, never followed.
    ASSERT_TRUE(run("zqbRemoveSceneNode(kept);"));
    EXPECT_EQ(parent->getChildren().size(), 1u);
    log.lines.clear();
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(kept, \"Name\")"), "false");
    EXPECT_TRUE(log.contains("Could not get property, provided scene node is invalid."));
    cube = nullptr;
}

// A node is searched for once in a call and then known, yet a removal later in the same call is seen:
// the removed node and what hung below it are not followed.
TEST_F(SceneScriptTest, NodesRemovedWithinOneCallAreInvalidAtOnce)
{
    log.lines.clear();
    // All four statements share one run, so whatever is remembered about lamp from the first type
    // query is still in force at the second. The script removes the group and not the light
    // itself, which shows that a whole subtree becomes invalid with its top node.
    ASSERT_TRUE(run("local lamp = zqbGetChildSceneNode(group, 1);"
                    "before <- zqbGetSceneNodeType(lamp);"
                    "zqbRemoveSceneNode(group);"
                    "after <- zqbGetSceneNodeType(lamp);"));
    EXPECT_EQ(evaluate("before"), "light");
    EXPECT_EQ(evaluate("after"), "null");
    EXPECT_TRUE(log.contains("Could not get scene node type, provided scene node is invalid."));
    // Removing the group took the cube and the light with it, so none of the three pointers may be
    // used again.
    parent = nullptr;
    cube = nullptr;
    light = nullptr;
}

TEST_F(SceneScriptTest, FindAndWalkTheTree)
{
    EXPECT_EQ(evaluate("zqbGetSceneNodeFromName(\"nobody\")"), "null");
    // Unlike the other functions, a lookup without a name returns null and logs nothing.
    log.lines.clear();
    EXPECT_EQ(evaluate("zqbGetSceneNodeFromName()"), "null");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(evaluate("zqbGetSceneNodeFromName(\"cube\") == cube"), "true");
    // The group is a child of the root and not the root itself, so the comparison must be false.
    // The next check counts it as the root's one child.
    EXPECT_EQ(evaluate("zqbGetRootSceneNode(1, 2) == zqbGetSceneNodeFromName(\"parent\")"), "false");
    EXPECT_EQ(evaluate("zqbGetSceneNodeChildCount(zqbGetRootSceneNode())"), "1");
    EXPECT_EQ(evaluate("zqbGetSceneNodeChildCount(group)"), "2");
    EXPECT_EQ(evaluate("zqbGetChildSceneNode(group, 1) == light"), "true");
    // A float index is accepted and converted, so 1.0 picks the same child as 1.
    EXPECT_EQ(evaluate("zqbGetChildSceneNode(group, 1.0) == light"), "true");
    EXPECT_EQ(evaluate("zqbGetSceneNodeType(cube)"), "cube");
    EXPECT_EQ(evaluate("zqbGetSceneNodeType(group)"), "empty");

    // Removing children while walking them by index: the index runs out, nothing breaks.
    ASSERT_TRUE(run("for (local i = 0; i < 2; i++) zqbRemoveSceneNode(zqbGetChildSceneNode(group, i));"));
    // With i = 0 the cube goes and the light moves down to index 0. With i = 1 the group has only
    // one child left, so the getter returns null and the removal of null is refused with a
    // message. The light therefore survives.
    EXPECT_EQ(parent->getChildren().size(), 1u);
    EXPECT_TRUE(log.contains("Could not remove node, provided scene node is invalid."));
}

TEST_F(SceneScriptTest, Properties)
{
    // A vector property can be set from three separate numbers, or from one vector3d as the
    // rotation is below.
    ASSERT_TRUE(run("zqbSetSceneNodeProperty(cube, \"Position\", 1, 2, 3);"));
    EXPECT_EQ(cube->getPosition(), core::vector3df(1, 2, 3));
    ASSERT_TRUE(run("zqbSetSceneNodeProperty(cube, \"Rotation\", vector3d(0, 90, 0));"));
    EXPECT_EQ(cube->getRotation(), core::vector3df(0, 90, 0));
    ASSERT_TRUE(run("zqbSetSceneNodeProperty(cube, \"Visible\", false);"));
    EXPECT_FALSE(cube->isVisible());
    // Five arguments on a property that is no vector: the third alone counts.
    ASSERT_TRUE(run("zqbSetSceneNodeProperty(cube, \"Name\", \"box\", 2, 3);"));
    EXPECT_STREQ(cube->getName(), "box");
    // A float given to an integer property loses its fraction: 12.7 becomes 12 and is not rounded
    // to 13.
    ASSERT_TRUE(run("zqbSetSceneNodeProperty(cube, \"Id\", 12.7);"));
    EXPECT_EQ(cube->getID(), 12);

    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(cube, \"Position\")"), "(1, 2, 3)");
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(cube, \"Visible\")"), "false");
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(cube, \"Name\")"), "box");
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(cube, \"Id\")"), "12");
    // A colour comes back as a vector of red, green and blue, without its alpha.
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(light, \"DiffuseColor\")"), "(1, 0.5, 0)");
    EXPECT_EQ(evaluate("zqbGetSceneNodeProperty(light, \"Radius\")"), "50");
}

TEST_F(SceneScriptTest, Materials)
{
    EXPECT_EQ(evaluate("zqbGetSceneNodeMaterialCount(cube)"), "1");
    EXPECT_EQ(evaluate("zqbGetSceneNodeMaterialProperty(cube, 0, \"Lighting\")"), "true");
    // An unknown material property reads as false, which a script cannot tell from a real boolean
    // that is false.
    EXPECT_EQ(evaluate("zqbGetSceneNodeMaterialProperty(cube, 0, \"Nope\")"), "false");
    ASSERT_TRUE(run("zqbSetSceneNodeMaterialProperty(cube, 0, \"Lighting\", false);"));
    EXPECT_FALSE(cube->getMaterial(0).Lighting);
    ASSERT_TRUE(run("zqbSetSceneNodeMaterialProperty(cube, 0, \"Shininess\", 7.5);"));
    EXPECT_FLOAT_EQ(cube->getMaterial(0).Shininess, 7.5f);
    // Setting an unknown name does not abort the script, and the Shininess of 7.5 set before stays
    // as it was.
    ASSERT_TRUE(run("zqbSetSceneNodeMaterialProperty(cube, 0, \"Nope\", 1);"));
    EXPECT_EQ(evaluate("zqbGetSceneNodeMaterialProperty(cube, 0, \"Shininess\")"), "7.5");
}

TEST_F(SceneScriptTest, PositionTexturesAndWorkingDirectory)
{
    ASSERT_TRUE(run("zqbSetSceneNodePositionWithoutCollision(cube, 4, 5, 6);"));
    // Nothing has drawn the scene since the move, so the absolute position matches only if the
    // call also refreshes the node's transform. The group stands at the origin, which makes
    // absolute and relative positions equal.
    EXPECT_EQ(cube->getAbsolutePosition(), core::vector3df(4, 5, 6));

    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("tiny.bmp"), testsupport::tinyBmp(255, 0, 0));
    EXPECT_EQ(evaluate("zqbLoadTexture(\"" + dir.file("tiny.bmp") + "\")"), "true");
    // This file is never written, so loading it has to fail with a plain false and not with a
    // script error.
    EXPECT_EQ(evaluate("zqbLoadTexture(\"" + dir.file("none.bmp") + "\")"), "false");

    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end, or later tests would run from the temporary directory.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    log.lines.clear();
    ASSERT_TRUE(run("zqbSetWorkingDirectory(\"" + dir.path() + "\");"));
    EXPECT_TRUE(log.contains("Set working directory to: " + dir.path()));
    // A directory that does not exist is only reported in the log. The script itself carries on,
    // so run still succeeds.
    ASSERT_TRUE(run("zqbSetWorkingDirectory(\"" + dir.file("none") + "\");"));
    EXPECT_TRUE(log.contains("Could not set working directory to: " + dir.file("none")));
    ASSERT_EQ(chdir(before), 0);
}

TEST_F(SceneScriptTest, Animation)
{
    scene::ISkinnedMesh* mesh = smgr->createSkinnedMesh();
    scene::ISkinnedMesh::SJoint* joint = mesh->addJoint();
    // Position keys at frames 0 and 40 give the mesh an animation long enough to hold the range 10
    // to 20 used below. Without them the node would clamp the range to the frames the mesh has.
    for (int frame : {0, 40})
    {
        scene::ISkinnedMesh::SPositionKey* key = mesh->addPositionKey(joint);
        key->frame = static_cast<f32>(frame);
    }
    // The mesh works out its frame count here, so the keys must be added before this and the node
    // created after it.
    mesh->finalize();
    velk::addNamedRange(mesh, "Walk", 10, 20)->speed = 0.03f;
    scene::IAnimatedMeshSceneNode* animated = smgr->addAnimatedMeshSceneNode(mesh);
    // The node took its own reference, so the mesh stays alive after the creating one is released.
    mesh->drop();
    setPointer("animated", animated);
    // Looping is switched off so that two later checks mean something: choosing an animation
    // leaves the loop mode alone, and the loop function really turns it on.
    animated->setLoopMode(false);

    // The range was added as Walk, so this also shows that names are matched without regard to
    // case.
    ASSERT_TRUE(run("zqbSetSceneNodeAnimation(animated, \"WALK\");"));
    EXPECT_EQ(animated->getStartFrame(), 10);
    EXPECT_EQ(animated->getEndFrame(), 20);
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 0.03f);
    // An unknown name keeps the current range, while the name none below resets it to frame 0 for
    // both start and end.
    ASSERT_TRUE(run("zqbSetSceneNodeAnimation(animated, \"unknown\");"));
    EXPECT_EQ(animated->getStartFrame(), 10);
    ASSERT_TRUE(run("zqbSetSceneNodeAnimation(animated, \"none\");"));
    EXPECT_EQ(animated->getStartFrame(), 0);
    EXPECT_EQ(animated->getEndFrame(), 0);
    EXPECT_FALSE(animated->getLoopMode());
    ASSERT_TRUE(
        run("zqbSetSceneNodeAnimationLoop(animated, true); zqbSetSceneNodeAnimationSpeed(animated, 2);"));
    EXPECT_TRUE(animated->getLoopMode());
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 2.f);

    // Other nodes are left alone without a word.
    log.lines.clear();
    ASSERT_TRUE(run("zqbSetSceneNodeAnimation(cube, \"All\"); zqbSetSceneNodeAnimationSpeed(cube, 2);"));
    EXPECT_TRUE(log.lines.empty());
    // The animated node still holds the mesh at this point, so the pointer passed here is valid.
    velk::forgetSkinnedMesh(mesh);
}

} // namespace
