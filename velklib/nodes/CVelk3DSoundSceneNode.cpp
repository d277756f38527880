/*
 * Keeps a sound playing for a scene node, driven by the scene's animation calls rather than by
 * rendering. OnAnimate looks at playMode, gets a paused sound from startSound and hands it to
 * applySettingsAndPlay, which stores it in m_sound, sets it up and lets it run. m_sound carries a
 * reference that has to be dropped before the pointer is replaced or cleared; stopSound does this
 * for removal, destruction and changed attributes.
 */
#include "velklib/nodes/CVelk3DSoundSceneNode.h"

#include "platform/sound/ISoundEngine.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace irr;

namespace velk
{
namespace
{
// Indexed by the EPlayMode value when writing and searched by name when reading, so the order must
// follow the enumeration; the null ends the list.
const c8* const PLAY_MODE_NAMES[] = {"nothing", "random", "looping", "play_once", nullptr};
const CVelkArchive::SNamedValue PLAY_MODE_VALUES[] = {
    {CVelk3DSoundSceneNode::EPM_NOTHING, "nothing"},
    {CVelk3DSoundSceneNode::EPM_RANDOM, "random"},
    {CVelk3DSoundSceneNode::EPM_LOOPING, "looping"},
    {CVelk3DSoundSceneNode::EPM_PLAY_ONCE, "play_once"},
    {0, nullptr},
};
} // namespace

CVelk3DSoundSceneNode::CVelk3DSoundSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                             sound::ISoundEngine* engine)
    : scene::ISceneNode(parent, mgr, id), m_engine(engine)
{
    if (m_engine)
        m_engine->grab();
    setAutomaticCulling(scene::EAC_OFF);
}

CVelk3DSoundSceneNode::~CVelk3DSoundSceneNode()
{
    stopSound();
    if (m_engine)
        m_engine->drop();
}

void CVelk3DSoundSceneNode::stopSound()
{
    if (!m_sound)
        return;
    m_sound->stop();
    m_sound->drop();
    m_sound = nullptr;
}

void CVelk3DSoundSceneNode::remove()
{
    // Must come first: the base class lets the parent drop its reference, which may delete this
    // node.
    stopSound();
    ISceneNode::remove();
}

void CVelk3DSoundSceneNode::OnRegisterSceneNode()
{
    if (!IsVisible)
        return;
    if (DebugDataVisible)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_TRANSPARENT);
    ISceneNode::OnRegisterSceneNode();
}

sound::ISound* CVelk3DSoundSceneNode::startSound(bool looped)
{
    if (!m_engine || fileName.empty())
        return nullptr;
    if (playAs2D)
        return m_engine->play2D(fileName.c_str(), looped, true, true);
    return m_engine->play3D(fileName.c_str(), getAbsolutePosition(), looped, true, true);
}

void CVelk3DSoundSceneNode::applySettingsAndPlay(sound::ISound* started)
{
    m_sound = started;
    // Set while the sound is still paused, so that its first audible moment already has the right
    // volume and distances.
    m_sound->setVolume(volume);
    if (!playAs2D)
    {
        // A distance of zero or less leaves the engine's own value in place: the default
        // maxDistance of -1 is not passed on.
        if (minDistance > 0)
            m_sound->setMinDistance(minDistance);
        if (maxDistance > 0)
            m_sound->setMaxDistance(maxDistance);
    }
    m_sound->setIsPaused(false);
}

void CVelk3DSoundSceneNode::OnAnimate(u32 timeMs)
{
    // Comes first because it brings the absolute position up to date, which both the playing sound
    // and a new play3D below use.
    ISceneNode::OnAnimate(timeMs);
    // The common animation runs only for visible nodes; a hidden sound node keeps playing.
    if (!IsVisible)
        updateAbsolutePosition();

    if (m_sound && !playAs2D)
        m_sound->setPosition(getAbsolutePosition());

    switch (playMode)
    {
    case EPM_RANDOM:
    {
        if (m_sound)
        {
            if (!m_sound->isFinished())
                return;
            m_sound->drop();
            m_sound = nullptr;
            // Pauses come from the document: their difference may not fit 32 bits.
            const s64 spread = std::max<s64>(static_cast<s64>(maxPause) - minPause, 2);
            // With the default pauses of 1000 and 5000 the spread is 4000, so the next start lies
            // 1000 to 4999 ms ahead. The lower bound of 2 keeps the modulus positive when the
            // maximum is not above the minimum.
            m_nextPlayTime = timeMs + static_cast<u32>(minPause) + static_cast<u32>(std::rand() % spread);
            return;
        }
        // Zero stands for no pause set, so the first sound starts at once. A failed start leaves
        // the time as it is, and the next animation tries again.
        if (m_nextPlayTime != 0 && m_nextPlayTime >= timeMs)
            return;
        if (sound::ISound* started = startSound(false))
            applySettingsAndPlay(started);
        return;
    }
    case EPM_LOOPING:
    {
        if (m_sound)
            return;
        // An empty name keeps the mode, so looping begins once a name is given. A name that cannot
        // be started turns the mode to nothing below, which ends the attempts.
        if (fileName.empty())
            return;
        if (sound::ISound* started = startSound(true))
            applySettingsAndPlay(started);
        else
        {
            stopSound();
            playMode = EPM_NOTHING;
        }
        return;
    }
    case EPM_PLAY_ONCE:
    {
        if (m_playsDone > 0)
            return;
        sound::ISound* started = startSound(false);
        if (!started)
        {
            playMode = EPM_NOTHING;
            return;
        }
        if (m_sound)
            m_sound->drop();
        applySettingsAndPlay(started);
        ++m_playsDone;
        return;
    }
    default:
        return;
    }
}

scene::ISceneNode* CVelk3DSoundSceneNode::clone(scene::ISceneNode* newParent,
                                                scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelk3DSoundSceneNode* node = new CVelk3DSoundSceneNode(newParent, newManager, ID, m_engine);
    node->cloneMembers(this, newManager);
    node->m_box = m_box;
    node->fileName = fileName;
    node->minDistance = minDistance;
    // The maximum distance is not copied: the copy keeps its default.
    node->playMode = playMode;
    node->storedFlag = storedFlag;
    node->maxPause = maxPause;
    node->minPause = minPause;
    node->volume = volume;
    node->playAs2D = playAs2D;
    // The sound and the count of plays are not copied, so the copy starts a sound of its own; in
    // random mode it first waits out a pause that is still running.
    node->m_nextPlayTime = m_nextPlayTime;

    // The constructor gave the parent its own reference, so the creating one is dropped; without a
    // parent it passes to the caller.
    if (newParent)
        node->drop();
    return node;
}

void CVelk3DSoundSceneNode::serializeAttributes(io::IAttributes* out,
                                                io::SAttributeReadWriteOptions* options) const
{
    if (!out || usesEngineAttributeSet(options))
        return;
    serializeCommonAttributes(this, out, options);
    if (m_engine)
    {
        core::array<core::stringc> names;
        bool listed = false;
        for (s32 i = 0; i < m_engine->getSoundSourceCount(); ++i)
        {
            if (sound::ISoundSource* source = m_engine->getSoundSource(i))
            {
                names.push_back(source->getName());
                listed = listed || fileName == source->getName();
            }
        }
        names.push_back("");
        if (!listed && !fileName.empty())
            names.push_back(fileName);
        names.push_back("<select>");
        // These pointers lead into names, so they are gathered only after its last push_back,
        // which could move the strings.
        std::vector<const c8*> literals;
        for (u32 i = 0; i < names.size(); ++i)
            literals.push_back(names[i].c_str());
        literals.push_back(nullptr);
        out->addEnum("SoundFileName", fileName.c_str(), literals.data());
    }
    else
        out->addString("SoundFileName", fileName.c_str());
    // Stored as whole percent, cut towards zero: 0.5 becomes 50 and 0.456 becomes 45.
    out->addInt("Volume", static_cast<s32>(volume * 100));
    const s32 mode = playMode >= 0 && playMode <= 3 ? playMode : 0;
    out->addEnum("PlayMode", PLAY_MODE_NAMES[mode], PLAY_MODE_NAMES);
    out->addBool("PlayAs2D", playAs2D);
    if (!playAs2D)
        out->addFloat("3DRadius", minDistance);
    if (playMode == EPM_RANDOM)
    {
        out->addInt("MinTimeMsInterval", minPause);
        out->addInt("MaxTimeMsInterval", maxPause);
    }
}

void CVelk3DSoundSceneNode::deserializeAttributes(io::IAttributes* in,
                                                  io::SAttributeReadWriteOptions* options)
{
    if (!in || usesEngineAttributeSet(options))
        return;
    deserializeCommonAttributes(this, in, options);
    const core::stringc oldFile = fileName;
    const s32 oldMode = playMode;
    const bool old2D = playAs2D;
    const f32 oldVolume = volume;

    fileName = in->getAttributeAsString("SoundFileName");
    const s32 mode = in->getAttributeAsEnumeration("PlayMode", PLAY_MODE_NAMES);
    if (mode >= 0)
        playMode = mode;
    playAs2D = in->getAttributeAsBool("PlayAs2D");
    if (in->existsAttribute("Volume"))
        volume = core::clamp(static_cast<f32>(in->getAttributeAsInt("Volume")) / 100.0f, 0.0f, 1.0f);
    // The radius sets both distances. A playing sound gets them here, because applySettingsAndPlay
    // runs only when a sound starts.
    if (in->existsAttribute("3DRadius") && !playAs2D)
    {
        minDistance = in->getAttributeAsFloat("3DRadius");
        maxDistance = 10000000;
        if (m_sound)
        {
            if (minDistance > 0)
                m_sound->setMinDistance(minDistance);
            m_sound->setMaxDistance(maxDistance);
        }
    }
    if (in->existsAttribute("MinTimeMsInterval"))
        minPause = in->getAttributeAsInt("MinTimeMsInterval");
    if (in->existsAttribute("MaxTimeMsInterval"))
        maxPause = in->getAttributeAsInt("MaxTimeMsInterval");
    if (m_sound && !core::equals(volume, oldVolume, 0.000001f))
        m_sound->setVolume(volume);
    // These three need a new sound. With the counters cleared, the next OnAnimate starts afresh:
    // play once may play again and random mode does not wait. Other changes leave the sound
    // running.
    if (playMode != oldMode || fileName != oldFile || playAs2D != old2D)
    {
        stopSound();
        m_playsDone = 0;
        m_nextPlayTime = 0;
    }
}

// The same calls write and read, going straight to the fields. A sound already playing is not
// touched and keeps the settings it has.
void CVelk3DSoundSceneNode::describe(CVelkArchive& ar)
{
    ar.io("box", m_box);
    ar.ioFileName("file", fileName);
    ar.io("minDistance", minDistance);
    ar.io("maxDistance", maxDistance);
    ar.ioNamedValue("playMode", playMode, PLAY_MODE_VALUES);
    ar.io("storedFlag", storedFlag);
    ar.io("maxPause", maxPause);
    ar.io("minPause", minPause);
    ar.io("volume", volume);
    ar.io("playAs2D", playAs2D);
    ar.ioReserved("reserved");
}

} // namespace velk
