/*
 * Checks how the sound action, the overlay text action and the 3D sound node behave without
 * producing any audio. The tests run on a null device with a fake sound engine that keeps one
 * shared record for each sound it starts, and they read those records after running actions or
 * calling OnAnimate by hand with chosen times. Round trips through the serializer and deserializer
 * show which settings survive being stored. Records are never removed during a test, so expected
 * counts and indexes build on the sounds started earlier in the same test.
 */
#include "TestSupport.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelk3DSoundSceneNode.h"
#include "velklib/nodes/NodeRecords.h"
#include "velklib/services/CStrovServices.h"
#include "velklib/services/IZQControlInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

// The sound engine's side of what nodes and actions ask of it: every started sound is recorded with
// its settings. Whether sounds are really heard is the sound engine's own test.
struct SStarted
{
    std::string file;
    bool is3D = false;
    core::vector3df position;
    bool looped = false;
    bool paused = true;
    // -1 means the setter was never called, which lets a test tell a setting that was skipped from
    // one that was applied.
    f32 volume = -1, minDistance = -1, maxDistance = -1;
    bool finished = false;
};

// Handle given to the code under test. It writes into the record it shares with the engine, so the
// settings and the finished flag can still be read after the handle and the node that held it are
// gone.
class CRecordedSound : public sound::ISound
{
public:
    explicit CRecordedSound(std::shared_ptr<SStarted> state) : state(std::move(state)) {}
    void setVolume(f32 v) override { state->volume = v; }
    void setMinDistance(f32 d) override { state->minDistance = d; }
    void setMaxDistance(f32 d) override { state->maxDistance = d; }
    void setIsPaused(bool p) override { state->paused = p; }
    void setPosition(const core::vector3df& p) override { state->position = p; }
    bool isFinished() override { return state->finished; }
    void stop() override { state->finished = true; }
    std::shared_ptr<SStarted> state;
};

class CRecordingEngine : public sound::ISoundEngine
{
public:
    // Sound sources are not modelled: lookups find nothing and the count stays 0. Playing works
    // from the file name alone.
    sound::ISoundSource* getSoundSource(const char*, bool) override { return nullptr; }
    sound::ISoundSource* addSoundSourceFromMemory(void*, s32, const char*, bool) override { return nullptr; }
    s32 getSoundSourceCount() override { return 0; }
    sound::ISoundSource* getSoundSource(s32) override { return nullptr; }
    void removeSoundSource(const char*) override {}
    sound::ISound* play2D(const char* file, bool looped, bool paused, bool track, sound::E_STREAM_MODE,
                          bool) override
    {
        return start(file, false, {}, looped, paused, track);
    }
    sound::ISound* play3D(const char* file, const core::vector3df& at, bool looped, bool paused, bool track,
                          sound::E_STREAM_MODE, bool) override
    {
        return start(file, true, at, looped, paused, track);
    }
    // Marks the records instead of erasing them, so tests can still count and inspect sounds after
    // a stop.
    void stopAllSounds() override
    {
        for (auto& s : started)
            s->finished = true;
    }
    void setListenerPosition(const core::vector3df&, const core::vector3df&, const core::vector3df&,
                             const core::vector3df&) override
    {
    }
    void setLogger(ILogger*) override {}

    // In order of starting, so back() is the newest sound. Untracked sounds are listed too,
    // although their caller gets no handle.
    std::vector<std::shared_ptr<SStarted>> started;
    // Files that cannot be opened.
    std::vector<std::string> broken;

private:
    // Shared by play2D and play3D. A null result has two meanings: the file is listed as broken
    // and nothing was recorded, or the sound was recorded but the caller did not ask to track it.
    sound::ISound* start(const char* file, bool is3D, const core::vector3df& at, bool looped, bool paused,
                         bool track)
    {
        for (const std::string& b : broken)
        {
            // Compares the whole string, so a broken entry must be spelled exactly as the caller
            // passes the file name.
            if (b == file)
                return nullptr;
        }
        auto s = std::make_shared<SStarted>();
        s->file = file;
        s->is3D = is3D;
        s->position = at;
        s->looped = looped;
        // Holds the state asked for at the start; a later setIsPaused overwrites it. That is how a
        // test sees that a sound started paused was released.
        s->paused = paused;
        started.push_back(s);
        return track ? new CRecordedSound(s) : nullptr;
    }
};

class CTestControl : public IZQControlInterface
{
public:
    // The list holds plain variable pointers, so they are released here by hand.
    ~CTestControl() override { dropVariables(variables); }
    void switchToScene(const char*) override {}
    void setActiveCamera(scene::ISceneNode*) override {}
    IZQVariable* getVariable(const char* name, bool create) override
    {
        return findOrCreateVariable(variables, name, create);
    }
    CVelkVariableList variables;
};

// Fixture with a fresh device, engine, services and variable list for each test. The members are
// initialised in declaration order, and services needs both device and engine, so those two must
// stay declared before it.
class Media : public ::testing::Test
{
protected:
    Media()
        : device(testsupport::createNullDevice()), engine(new CRecordingEngine),
          services(new strov::CStrovServices(device, engine)), smgr(device->getSceneManager())
    {
        // The only link between the control and the code under test: actions are handed no control
        // interface, so variables in overlay texts are reached through this registration.
        services->setControlInterface(&control);
    }
    ~Media() override
    {
        // Order matters. The control is unregistered while it still exists, the scene is cleared
        // while the engine its sound nodes point to is alive, and the device goes last because it
        // owns the scene manager.
        services->setControlInterface(nullptr);
        smgr->clear();
        services->drop();
        engine->drop();
        device->drop();
    }

    CVelk3DSoundSceneNode* addSoundNode(s32 mode, const char* file = "a.ogg")
    {
        CVelk3DSoundSceneNode* node = new CVelk3DSoundSceneNode(smgr->getRootSceneNode(), smgr, 1, engine);
        // The parent holds its own reference, so the returned pointer is borrowed and stays valid
        // until the node is removed or the scene is cleared.
        node->drop();
        node->playMode = mode;
        node->fileName = file;
        return node;
    }

    IrrlichtDevice* device;
    CRecordingEngine* engine;
    strov::CStrovServices* services;
    scene::ISceneManager* smgr;
    CTestControl control;
};

TEST_F(Media, PlaySoundStartsPausedAppliesSettingsThenPlaysAndNeverLoopsFromADocument)
{
    scene::ISceneNode* current = smgr->addEmptySceneNode(nullptr, 20);
    current->setPosition({10, 0, 0});
    // setPosition changes only the relative position in Irrlicht; without this call the absolute
    // position would still be the origin when the action runs.
    current->updateAbsolutePosition();
    CZQActionHandler list(engine, nullptr);
    IZQAction* created = list.createAction(ZQAT_PLAY_SOUND);
    CZQActionPlaySound* play = dynamic_cast<CZQActionPlaySound*>(created);
    play->fileName = "bell.ogg";
    play->playAs2D = false;
    play->relativeTo.current = true;
    play->position = {0, 5, 0};
    play->volume = 0.5f;
    play->maxDistance = 300;
    play->looped = true;
    list.addAction(created);
    created->drop();
    list.run(current, smgr);
    ASSERT_EQ(engine->started.size(), 1u);
    // Refers to the record itself, not to the vector's slot, so it stays valid when later sounds
    // make the vector grow.
    const SStarted& s = *engine->started[0];
    EXPECT_TRUE(s.is3D);
    // Current node at (10, 0, 0) plus the action's offset (0, 5, 0).
    EXPECT_EQ(s.position, core::vector3df(10, 5, 0));
    EXPECT_TRUE(s.looped);
    EXPECT_FALSE(s.paused);
    EXPECT_FLOAT_EQ(s.volume, 0.5f);
    // The test never sets minDistance, so 100 is the action's default.
    EXPECT_FLOAT_EQ(s.minDistance, 100);
    EXPECT_FLOAT_EQ(s.maxDistance, 300);

    // Read back from its record: no loop.
    CVelkSerializer out;
    list.serialize(out);
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    CVelkDeserializer in(file, device, engine);
    file->drop();
    // Built without an engine, yet running it starts a sound below: the actions read back get
    // their engine from the deserializer.
    CZQActionHandler back(nullptr, nullptr);
    back.deserialize(in);
    ASSERT_EQ(back.getActionCount(), 1);
    EXPECT_FALSE(dynamic_cast<CZQActionPlaySound*>(back.getAction(0))->looped);
    back.run(current, smgr);
    ASSERT_EQ(engine->started.size(), 2u);
    EXPECT_FALSE(engine->started[1]->looped);
    // Searches for the name instead of comparing it, so a path put in front of it on reading is
    // accepted.
    EXPECT_EQ(engine->started[1]->file.find("bell.ogg") != std::string::npos, true);

    // Nothing without a current node; StopSound stops all, including a node's loop.
    back.run(nullptr, smgr);
    EXPECT_EQ(engine->started.size(), 2u);
    CVelk3DSoundSceneNode* looping = addSoundNode(CVelk3DSoundSceneNode::EPM_LOOPING);
    looping->OnAnimate(0);
    CZQActionStopSound stop(engine);
    stop.execute(current, smgr);
    for (auto& started : engine->started)
        EXPECT_TRUE(started->finished);
    // The looping node keeps its stopped sound and does not start another.
    looping->OnAnimate(100);
    // Two sounds from the action runs plus the one started by the looping node.
    EXPECT_EQ(engine->started.size(), 3u);
}

struct SExpansion
{
    const char* text;
    const char* expected;
};

TEST_F(Media, SetOverlayTextExpandsVariables)
{
    control.getVariable("score", true)->setValueAsInt(12);
    control.getVariable("a", true)->setValueAsInt(1);
    control.getVariable("b", true)->setValueAsInt(2);
    control.getVariable("dollar", true)->setValueAsString("$b$");
    // "$a$$b$" gives 12 because a closing dollar is used up and does not open the next name. In
    // "$x$a$" the name x is unknown, so its first dollar and the x stay as text and the second
    // dollar opens $a$, giving "$x1". Names ignore case, an empty name stays as "$$", and a value
    // is not expanded again. The last entry's result must match the check after the loop, which
    // expects the overlay to still show it.
    const SExpansion cases[] = {
        {"Score: $score$", "Score: 12"},
        {"$a$$b$", "12"},
        {"$x$a$", "$x1"},
        {"Price: 5$", "Price: 5$"},
        {"$SCORE$!", "12!"},
        {"$$", "$$"},
        {"$dollar$", "$b$"},
        {"no dollars", "no dollars"},
    };
    CVelk2DOverlayNode* overlay =
        new CVelk2DOverlayNode(smgr->getRootSceneNode(), smgr, 30, nullptr, nullptr);
    overlay->drop();
    scene::ISceneNode* other = smgr->addEmptySceneNode(nullptr, 31);
    for (const SExpansion& c : cases)
    {
        CZQActionSetOverlayText action;
        // The target id picks the overlay; the node passed to execute is a different one, with id
        // 31.
        action.target.id = 30;
        action.text = c.text;
        action.execute(other, smgr);
        EXPECT_STREQ(overlay->getText().c_str(), c.expected) << c.text;
    }
    // Not an overlay, or no overlay: nothing changes.
    CZQActionSetOverlayText action;
    action.text = "changed";
    action.target.id = 31;
    action.execute(other, smgr);
    action.target.id = 99;
    action.execute(other, smgr);
    EXPECT_STREQ(overlay->getText().c_str(), "no dollars");
    // Without a control interface the text is used as it is.
    EXPECT_STREQ(expandVariables("$a$", nullptr).c_str(), "$a$");
}

TEST_F(Media, SoundNodePlayModes)
{
    // Looping: starts once, with settings, 3D at the node; follows the node.
    CVelk3DSoundSceneNode* looping = addSoundNode(CVelk3DSoundSceneNode::EPM_LOOPING);
    looping->setPosition({1, 2, 3});
    looping->maxDistance = 50;
    looping->OnAnimate(0);
    // A second frame with the sound still running must not start another.
    looping->OnAnimate(16);
    ASSERT_EQ(engine->started.size(), 1u);
    EXPECT_TRUE(engine->started[0]->looped);
    EXPECT_FALSE(engine->started[0]->paused);
    EXPECT_FLOAT_EQ(engine->started[0]->minDistance, 100);
    EXPECT_FLOAT_EQ(engine->started[0]->maxDistance, 50);
    looping->setPosition({4, 5, 6});
    looping->OnAnimate(32);
    // The node sits directly under the root, so its own position equals its world position.
    EXPECT_EQ(engine->started[0]->position, core::vector3df(4, 5, 6));
    // Hidden, it keeps playing; removed, it stops.
    looping->setVisible(false);
    looping->OnAnimate(48);
    EXPECT_FALSE(engine->started[0]->finished);
    // The parent held the last reference, so the node is destroyed here and the pointer must not
    // be used again. The record outlives it.
    looping->remove();
    EXPECT_TRUE(engine->started[0]->finished);

    // Play once: one sound, never again.
    CVelk3DSoundSceneNode* once = addSoundNode(CVelk3DSoundSceneNode::EPM_PLAY_ONCE);
    once->playAs2D = true;
    for (u32 t = 0; t < 5; ++t)
        once->OnAnimate(t * 100);
    // Counts the removed node's loop as well, which is why this node's sound is at index 1.
    ASSERT_EQ(engine->started.size(), 2u);
    EXPECT_FALSE(engine->started[1]->is3D);
    EXPECT_FLOAT_EQ(engine->started[1]->minDistance, -1); // no distances for 2D

    // A file that cannot be opened, or none: looping and play once give up for good.
    engine->broken.push_back("broken.ogg");
    CVelk3DSoundSceneNode* broken = addSoundNode(CVelk3DSoundSceneNode::EPM_LOOPING, "broken.ogg");
    broken->OnAnimate(0);
    // The mode is the real proof of giving up: a failed start leaves no record, so the sound count
    // alone would not show repeated attempts.
    EXPECT_EQ(broken->playMode, CVelk3DSoundSceneNode::EPM_NOTHING);
    CVelk3DSoundSceneNode* unnamed = addSoundNode(CVelk3DSoundSceneNode::EPM_PLAY_ONCE, "");
    unnamed->OnAnimate(0);
    EXPECT_EQ(unnamed->playMode, CVelk3DSoundSceneNode::EPM_NOTHING);
    EXPECT_EQ(engine->started.size(), 2u);
}

// Each round finishes the sound, lets the node pick the next start time, then checks both sides of
// that time. The engine's list carries over from the first pair of pauses to the second, so counts
// are taken relative to it.
TEST_F(Media, RandomModeStartsAtOnceAndWaitsWithinThePausesAfterEachSound)
{
    for (auto pauses : {std::pair<s32, s32>{1000, 5000}, std::pair<s32, s32>{1000, 1000}})
    {
        CVelk3DSoundSceneNode* node = addSoundNode(CVelk3DSoundSceneNode::EPM_RANDOM);
        node->minPause = pauses.first;
        node->maxPause = pauses.second;
        const size_t before = engine->started.size();
        node->OnAnimate(500);
        ASSERT_EQ(engine->started.size(), before + 1);
        EXPECT_FALSE(engine->started.back()->looped);
        u32 now = 500;
        for (int round = 0; round < 20; ++round)
        {
            engine->started.back()->finished = true;
            now += 100;
            node->OnAnimate(now);
            // With pauses of 1000 and 5000 the wait lies in 1000 to 4999. With two equal pauses of
            // 1000 the upper bound is max(999, 1001), so 1000 or 1001 passes.
            const u32 wait = node->getNextPlayTime() - now;
            EXPECT_GE(wait, static_cast<u32>(pauses.first));
            EXPECT_LE(wait, static_cast<u32>(std::max(pauses.second - 1, pauses.first + 1)));
            const size_t count = engine->started.size();
            // The start time itself is still too early; the sound begins once the clock has passed
            // it. If the time is 1600, nothing starts at 1600 and a sound starts at 1601.
            node->OnAnimate(node->getNextPlayTime());
            EXPECT_EQ(engine->started.size(), count);
            now = node->getNextPlayTime() + 1;
            node->OnAnimate(now);
            EXPECT_EQ(engine->started.size(), count + 1);
        }
        node->remove();
    }
    // Pauses whose difference does not fit 32 bits still schedule.
    CVelk3DSoundSceneNode* extreme = addSoundNode(CVelk3DSoundSceneNode::EPM_RANDOM);
    extreme->minPause = INT32_MIN;
    extreme->maxPause = INT32_MAX;
    extreme->OnAnimate(0);
    engine->started.back()->finished = true;
    // INT32_MAX minus INT32_MIN is 4294967295, more than an s32 can hold. No result is checked;
    // the call only has to return.
    extreme->OnAnimate(10);
}

TEST_F(Media, SoundNodeRecordAttributesAndClone)
{
    CVelk3DSoundSceneNode* node = addSoundNode(CVelk3DSoundSceneNode::EPM_RANDOM, "sounds/rain.ogg");
    node->minDistance = 7;
    node->maxDistance = 70;
    node->storedFlag = true;
    node->minPause = 10;
    node->maxPause = 20;
    node->volume = 0.25f;
    node->setPosition(core::vector3df(10, -12, 62));
    CVelkSerializer out;
    writeNode(out, node, smgr);
    io::IReadFile* file = testsupport::memoryFile(out.getBytes());
    CVelkDeserializer* in = new CVelkDeserializer(file, device, engine);
    file->drop();
    // Reading the header moves the stream to the record's body, which is where readNodeRecord
    // continues.
    ASSERT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
    readNodeRecord(*in, smgr->getRootSceneNode(), smgr, 1);
    in->drop();
    CVelk3DSoundSceneNode* back =
        dynamic_cast<CVelk3DSoundSceneNode*>(*smgr->getRootSceneNode()->getChildren().getLast());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, node);
    EXPECT_NE(std::string(back->fileName.c_str()).find("sounds/rain.ogg"), std::string::npos);
    EXPECT_FLOAT_EQ(back->minDistance, 7);
    EXPECT_FLOAT_EQ(back->maxDistance, 70);
    EXPECT_EQ(back->playMode, CVelk3DSoundSceneNode::EPM_RANDOM);
    EXPECT_TRUE(back->storedFlag);
    EXPECT_EQ(back->minPause, 10);
    EXPECT_EQ(back->maxPause, 20);
    EXPECT_FLOAT_EQ(back->volume, 0.25f);
    EXPECT_EQ(back->getPosition(), core::vector3df(10, -12, 62));

    scene::ISceneNode* copy = node->clone();
    // A clone does not take over maxDistance: the source has 70 and the copy reads -1, while
    // minDistance is carried along.
    EXPECT_FLOAT_EQ(static_cast<CVelk3DSoundSceneNode*>(copy)->maxDistance, -1);
    EXPECT_FLOAT_EQ(static_cast<CVelk3DSoundSceneNode*>(copy)->minDistance, 7);

    // Switching a running loop to play once through the attributes stops it and plays the file once.
    node->playMode = CVelk3DSoundSceneNode::EPM_LOOPING;
    node->OnAnimate(0);
    // The node was never animated in random mode, so this loop is the first sound of the test.
    ASSERT_EQ(engine->started.size(), 1u);
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
    node->serializeAttributes(attributes);
    // The attribute holds the volume as a whole percentage, so 0.25 becomes 25. On the way back
    // 250 would be 2.5 and is limited to 1.
    EXPECT_EQ(attributes->getAttributeAsInt("Volume"), 25);
    EXPECT_FLOAT_EQ(attributes->getAttributeAsFloat("3DRadius"), 7);
    attributes->setAttribute("PlayMode", "play_once");
    attributes->setAttribute("Volume", 250);
    node->deserializeAttributes(attributes);
    attributes->drop();
    // The loop ends while the attributes are read, before the next OnAnimate; the two calls after
    // it start just one new sound.
    EXPECT_TRUE(engine->started[0]->finished);
    EXPECT_FLOAT_EQ(node->volume, 1);
    node->OnAnimate(16);
    node->OnAnimate(32);
    ASSERT_EQ(engine->started.size(), 2u);
    EXPECT_FALSE(engine->started[1]->looped);
}

} // namespace
