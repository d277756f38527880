// The player's authoring side: the scene it starts in, and documents replaced while it plays.

#include "player/CPlayer.h"
#include "player/RunLoop.h"

#include "platform/FileReadFile.h"
#include "platform/sound/ISoundEngine.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/nodes/BehaviourRecords.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/NodeTypes.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"
#include "velklib/services/CStrovServices.h"

#if OSTRILO_WATCH
#include "player/LiveReload.h"
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

using namespace irr;

namespace player
{
namespace
{
// Widens byte by byte and does not decode UTF-8: a character of two bytes comes out as two wide
// characters. Going through unsigned char keeps a byte such as 0xE9 at 233, where a signed char
// would turn negative.
core::stringw widenText(const std::string& text)
{
    core::stringw wide;
    for (unsigned char c : text)
        wide.append(static_cast<wchar_t>(c));
    return wide;
}

// What is kept of the camera across a reload.
struct SCameraPlace
{
    // Stays false when no camera was active, and the new scene's camera is then left as it is.
    bool known = false;
    bool product = false;
    // findCamera takes a negative id for no id and goes by the name alone.
    s32 id = -1;
    std::string name;
    core::vector3df position;
    core::vector3df target;
};

// Copies values and keeps no pointer to the camera, because the result is used after
// releaseDocument() has dropped the scene manager the camera belongs to.
SCameraPlace placeOf(scene::ICameraSceneNode* camera)
{
    SCameraPlace place;
    if (!camera)
        return place;
    place.known = true;
    place.product = dynamic_cast<velk::CVelkCameraSceneNode*>(camera) != nullptr;
    place.id = camera->getID();
    place.name = camera->getName();
    place.position = camera->getPosition();
    place.target = camera->getTarget();
    return place;
}

// The product camera of the new scene that is the one of `place`: the same id, else the same name.
velk::CVelkCameraSceneNode* findCamera(scene::ISceneManager* smgr, const SCameraPlace& place)
{
    core::array<scene::ISceneNode*> cameras;
    smgr->getSceneNodesFromType(velk::VNT_CAMERA, cameras);
    velk::CVelkCameraSceneNode* byName = nullptr;
    for (u32 i = 0; i < cameras.size(); ++i)
    {
        velk::CVelkCameraSceneNode* camera = dynamic_cast<velk::CVelkCameraSceneNode*>(cameras[i]);
        if (!camera)
            continue;
        // An id match wins over a name match found earlier. For a place with id 4 and name "Main",
        // cameras (7, "Main") and (4, "Side") give the second one.
        if (place.id >= 0 && camera->getID() == place.id)
            return camera;
        // The first camera of that name is kept. An empty name is never compared, so unnamed
        // cameras do not match each other.
        if (!byName && !place.name.empty() && place.name == camera->getName())
            byName = camera;
    }
    return byName;
}
} // namespace

// Compares names exactly, case included; of several scenes with the same name the first is
// returned.
velk::CVelkScene* CPlayer::findScene(const std::string& name) const
{
    if (!m_document)
        return nullptr;
    for (u32 i = 0; i < m_document->getSceneCount(); ++i)
    {
        velk::CVelkScene* scene = m_document->getScene(static_cast<s32>(i));
        if (scene && name == scene->getName().c_str())
            return scene;
    }
    return nullptr;
}

// A wanted scene that does not exist is not fatal: the message lists the names there are and the
// document's own start scene is used. Null without a document.
velk::CVelkScene* CPlayer::firstScene()
{
    if (!m_document)
        return nullptr;
    const std::string& wanted = m_authoring.startScene;
    if (wanted.empty())
        return m_document->getStartScene();
    if (velk::CVelkScene* scene = findScene(wanted))
        return scene;
    std::string names;
    for (u32 i = 0; i < m_document->getSceneCount(); ++i)
    {
        if (velk::CVelkScene* scene = m_document->getScene(static_cast<s32>(i)))
            names += std::string(names.empty() ? "" : ", ") + "\"" + scene->getName().c_str() + "\"";
    }
    const std::string line = "-scene:" + wanted + ": the document has no scene of that name (it has " +
                             (names.empty() ? std::string("none") : names) +
                             "); it starts in its start scene";
    std::fprintf(stderr, "ostrilo-player: %s\n", line.c_str());
    printToConsole(widenText(line).c_str());
    return m_document->getStartScene();
}

bool CPlayer::waitsBeforeFrame(u32 frame) const
{
    // A plain search, so the list needs no order and a frame listed twice does no harm.
    return std::find(m_authoring.waitFrames.begin(), m_authoring.waitFrames.end(), frame) !=
           m_authoring.waitFrames.end();
}

void CPlayer::waitBeforeFrame(u32 frame)
{
    if (waitsBeforeFrame(frame))
        waitForGoAhead(frame);
}

// Lets go of the users before what they use: sounds, selectors and the script engine's scene
// manager first, the document last. The pointers are tested before use and nulled after, so it can
// be called with nothing loaded, or twice.
void CPlayer::releaseDocument()
{
    if (m_soundEngine)
        m_soundEngine->stopAllSounds();
    // The selector is dropped without a test, so an entry must hold one reference of its own to a
    // selector that is not null.
    for (SInitializedSceneData& entry : m_initializedScenes)
        entry.selector->drop();
    m_initializedScenes.clear();
    m_currentWorldSelector = nullptr;
    m_pendingCamera = nullptr;
    // The script engine has to forget the scene manager before the drop below, which may be the
    // one that destroys it.
    if (m_scriptEngine)
        m_scriptEngine->setSceneManager(nullptr);
    if (m_currentSceneManager)
        m_currentSceneManager->drop();
    m_currentSceneManager = nullptr;
    if (m_services)
        m_services->setDocument(nullptr);
    if (m_document)
        m_document->drop();
    m_document = nullptr;
}

// Checks the bytes before touching anything: a false return leaves the shown document in place.
// Past releaseDocument() there is no way back, so damage found while loading is reported but the
// result is still true. The order after that is load, scene, camera, script.
bool CPlayer::replaceDocument(std::vector<u8> bytes, std::string& error)
{
    if (!m_device)
        return false;
    io::IReadFile* file = platform::createMemoryReadFile(std::move(bytes), "archive");
    velk::SDocumentTrailer trailer;
    if (!file || !velk::findDocument(file, trailer))
    {
        if (file)
            file->drop();
        error = "not a presentation document (it does not start with \"vlkd\") nor a published program";
        return false;
    }

    // Where the user is now, to be found again in the new document.
    std::string sceneName;
    // The scene shown is the one whose manager is the current one. Its name is copied because the
    // scene goes away with the old document.
    for (const SInitializedSceneData& entry : m_initializedScenes)
    {
        if (entry.scene->getSceneManager() == m_currentSceneManager)
            sceneName = entry.scene->getName().c_str();
    }
    const SCameraPlace camera =
        placeOf(m_currentSceneManager ? m_currentSceneManager->getActiveCamera() : nullptr);

    // The old document goes first: the new one's textures take the names the old ones had.
    releaseDocument();
    m_document = new velk::CVelkDocument(m_device, m_soundEngine);
    m_document->setReplacesCachedResources(true);
    // The bytes may be a whole published program with the document inside it, so load() is given a
    // view limited to the document's window.
    const velk::SDocumentWindow window = velk::documentWindow(trailer, file->getSize());
    if (io::IReadFile* archive =
            m_device->getFileSystem()->createLimitReadFile("archive", file, window.offset, window.size))
    {
        m_document->load(archive);
        archive->drop();
    }
    // The references from both create calls belong to this method and are dropped once loading is
    // over, whether or not the view could be made.
    file->drop();
    m_loadDamage = m_document->getDamage();
    if (!m_loadDamage.empty())
        std::fprintf(stderr, "ostrilo-player: %s\n", m_loadDamage.c_str());
    if (m_services)
        m_services->setDocument(m_document);
    updateCaption(false);

    // If the scene was renamed or removed, or none was shown, the new document's start scene takes
    // its place.
    velk::CVelkScene* scene = sceneName.empty() ? nullptr : findScene(sceneName);
    if (!scene)
        scene = m_document->getStartScene();
    switchToScene(scene);

    // The same camera where it was: the product camera of the same id or name, or the engine's
    // camera of a scene that has none.
    if (camera.known && m_currentSceneManager && scene && sceneName == scene->getName().c_str())
    {
        scene::ICameraSceneNode* active = m_currentSceneManager->getActiveCamera();
        scene::ICameraSceneNode* same = nullptr;
        // A product camera is looked up among the new scene's cameras. An engine camera has no
        // such lookup, so the active camera stands in for it, provided that it is no product
        // camera either. With no match the new scene keeps its own view.
        if (camera.product)
            same = findCamera(m_currentSceneManager, camera);
        else if (active && !dynamic_cast<velk::CVelkCameraSceneNode*>(active))
            same = active;
        if (same)
        {
            // Needed when the user had moved to a camera other than the one the scene starts with.
            if (same != active)
            {
                if (velk::CVelkCameraSceneNode* product = dynamic_cast<velk::CVelkCameraSceneNode*>(same))
                    product->bindTargetAndRotation(true);
                m_currentSceneManager->setActiveCamera(same);
                updateCursorFromCamera(same, false);
            }
            same->setPosition(camera.position);
            same->setTarget(camera.target);
            // setPosition() changes only the relative position; this brings the absolute one in
            // line now and not at the next animation step.
            same->updateAbsolutePosition();
            // A model viewer keeps the camera at its radius times the wheel's factor: the factor
            // follows the distance the camera was at.
            for (scene::ISceneNodeAnimator* behaviour : same->getAnimators())
            {
                // The type test is what makes the static_cast valid. With the camera at (0, 0, 10)
                // and its target at the origin, the distance handed over is 10.
                if (velk::behaviourTypeOf(behaviour) == velk::VBT_CAMERA_MODEL_VIEWER)
                    static_cast<velk::CVelkAnimatorCameraModelViewer*>(behaviour)->keepDistance(
                        camera.position.getDistanceFrom(camera.target));
            }
        }
    }

    // The script starts again, with the handlers it registers now.
    m_scriptHandlers = SScriptHandlers();
    const char* scriptSource = "script";
    // A script file replaces the script inside the document. If it cannot be read or is empty, the
    // document's own script runs under the name "script".
    if (!m_scriptFile.empty())
    {
        std::string text;
        if (platform::readWholeFile(m_scriptFile, text) && !text.empty())
        {
            m_document->setScript(text.c_str());
            scriptSource = m_scriptFile.c_str();
        }
    }
    // Runs after the scene and camera are in place, so what the script sets has the last word.
    runDocumentScript(scriptSource);
    ++m_reloads;
    return true;
}

// Asks the watcher for a change, has the new bytes produced and swaps the document in. `now` is
// handed on to changed(), where it skips the wait between two looks at the files.
void CPlayer::pollLiveReload(bool now)
{
#if OSTRILO_WATCH
    CLiveReload* reload = m_authoring.reload.get();
    if (!reload || !reload->changed(now))
        return;
    const double changeTime = reload->changeTime();
    const double started = systemClockSeconds();
    std::vector<u8> bytes;
    std::string error;
    std::vector<std::string> warnings;
    const bool built = reload->produce(bytes, error, warnings);
    for (const std::string& warning : warnings)
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", warning.c_str());
        printToConsole(widenText(warning).c_str());
    }
    // The error text serves both steps: produce() fills it when it fails, replaceDocument() when
    // it refuses the bytes. The test below goes by the text alone, so it has to stay empty on
    // success.
    if (built && !replaceDocument(std::move(bytes), error))
        error = reload->getPath() + ": " + error;
    if (!error.empty())
    {
        const std::string line = error + " (the document shown stays as it was)";
        std::fprintf(stderr, "ostrilo-player: %s\n", line.c_str());
        printToConsole(widenText(line).c_str());
        return;
    }
    if (m_capture.enabled)
    {
        // Capture output stays the same from run to run: no times.
        std::fprintf(stderr, "ostrilo-player: %s: reloaded\n", reload->getPath().c_str());
        return;
    }
    // Arms reportReloadShown() for the next drawn frame. The seconds are taken after
    // replaceDocument(), so they cover the build and the load.
    m_reloadShown = false;
    m_reloadChangeTime = changeTime;
    m_reloadBuildSeconds = systemClockSeconds() - started;
#else
    (void)now;
#endif
}

// Reports once per reload, since the flag is set before the message is made.
void CPlayer::reportReloadShown()
{
#if OSTRILO_WATCH
    if (m_reloadShown || !m_authoring.reload)
        return;
    // Only a frame that was drawn counts (an inactive window draws none).
    if (!m_device->isWindowActive())
        return;
    m_reloadShown = true;
    const double shown = systemClockSeconds();
    // Times are cut to five characters, not rounded: 1.238900 becomes "1.238" and 12.345678
    // becomes "12.34".
    const std::string line = m_authoring.reload->getPath() + ": reloaded: on screen " +
                             std::to_string(shown - m_reloadChangeTime).substr(0, 5) +
                             " s after the change was saved (build and load " +
                             std::to_string(m_reloadBuildSeconds).substr(0, 5) + " s)";
    std::fprintf(stderr, "ostrilo-player: %s\n", line.c_str());
    printToConsole(widenText(line).c_str());
#endif
}

} // namespace player
