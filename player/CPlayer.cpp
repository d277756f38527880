/*
 * Plays a presentation: the constructor opens a device, loads the attached document, shows its
 * first scene and runs its script, and then step() advances one frame at a time. In live play the
 * device's clock and events drive the frames; in a capture the player sets the time itself,
 * replays recorded input and writes pictures and sound. Events enter through OnEvent(), which
 * offers them to the script handlers first and then to the current scene. Scene managers, images
 * and sound are reference counted, so the switching and drawing code grabs and drops them in
 * pairs. Camera changes are held back until a frame is finished.
 */
#include "player/CPlayer.h"

#include "player/FramePicture.h"

#include "platform/FileReadFile.h"
#include "platform/Platform.h"
#include "platform/VirtualPointer.h"
#include "platform/sound/ISoundEngine.h"
#include "platform/sound/WavWriter.h"
#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"
#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/engine/PngOutput.h"
#include "velklib/engine/RealTimeClock.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/engine/SkinnedMeshJoints.h"
#include "velklib/nodes/CVelkCameraSceneNode.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"
#include "velklib/services/CStrovServices.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <vector>

using namespace irr;

namespace player
{
namespace
{
CPlayer* s_player = nullptr;

// The engine's 8-bit texts are Latin-1 as far as the window and the console are concerned. Built in
// one piece: the engine's string grows by exactly what is appended, so appending one character at a
// time would copy the text once per character.
core::stringw widen(const char* text)
{
    // The step through unsigned char matters where char is signed: the byte 0xE9 must become 233,
    // not a negative number turned into some other character.
    if (!text)
        return core::stringw();
    const size_t length = std::strlen(text);
    std::vector<wchar_t> wide(length + 1, 0);
    for (size_t i = 0; i < length; ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return core::stringw(wide.data());
}

// The console shows this many characters of a line at most: the end of a longer one, after "...".
constexpr size_t MAX_CONSOLE_LINE = 1000;

// Only compares addresses and never reads through `node`, so it may be asked about a node that has
// already been freed.
bool treeContains(const scene::ISceneNode* root, const scene::ISceneNode* node)
{
    if (root == node)
        return true;
    for (const scene::ISceneNode* child : root->getChildren())
    {
        if (treeContains(child, node))
            return true;
    }
    return false;
}

// Whether a camera behaviour of the product turns the view only while a mouse button is held.
bool looksOnlyWhenMouseDown(scene::ISceneNodeAnimator* behaviour)
{
    // A behaviour of any other type answers false, which updateCursorFromCamera() would take as a
    // view that follows the mouse all the time.
    if (auto* fps = dynamic_cast<velk::CVelkAnimatorCameraFPS*>(behaviour))
        return fps->getLookOnlyWhenMouseDown();
    if (auto* viewer = dynamic_cast<velk::CVelkAnimatorCameraModelViewer*>(behaviour))
        return viewer->getLookOnlyWhenMouseDown();
    return false;
}

} // namespace

CPlayer* getPlayer()
{
    return s_player;
}

// When no device can be opened, the constructor stops early and leaves m_device null; run() and
// step() then do nothing. The order below matters: window before loading, console before the
// messages it shows, and first scene before the script.
CPlayer::CPlayer(bool debug, bool windowed, const char* scriptFileName, const std::string& executablePath,
                 const SCaptureSettings& capture, const SAuthoringSettings& authoring)
    : m_debug(debug), m_capture(capture), m_authoring(authoring)
{
    // Set before anything else, so that code called during construction can already reach the
    // player through getPlayer().
    s_player = this;
    if (scriptFileName)
        m_scriptFile = scriptFileName;

    // A document handed over in memory takes precedence over a file and is moved out of the
    // settings, which are left without it. With neither a document nor a path, the running
    // program's own file is searched.
    if (!m_authoring.document.empty())
        m_executableFile = platform::createMemoryReadFile(std::move(m_authoring.document), executablePath);
    else
        m_executableFile = platform::createFileReadFile(executablePath.empty() ? platform::executablePath()
                                                                               : executablePath);
    // A document file given by itself plays in the window its settings ask for.
    if (!velk::findDocument(m_executableFile, m_trailer) && executablePath.empty())
        std::fprintf(stderr, "ostrilo-player: no presentation document is attached to this program; play one "
                             "with \"ostrilo-player FILE.vlkd\" or attach it with vlkd-publish\n");

    createDevice(windowed);
    if (!m_device)
        return;
    platform::openFilesByUtf8Names(m_device->getFileSystem());
    // The clock is fixed before anything is loaded, so that whatever reads the time while the document
    // loads reads the same on every run.
    if (m_capture.enabled)
        startCaptureClock();

    drawLoadingFrame();
    updateCaption(true);
    // The window system sees the loading frame and the caption only once they are sent, which the
    // device does when it next looks for events; loading may take long, so that is now.
    m_device->run();

    // The reason for missing sound is kept until the debug console exists, further down. A null
    // sound engine is allowed, and the presentation then plays silently.
    std::string noSound;
    m_soundEngine =
        m_capture.soundFile.empty() ? sound::createSoundEngine(&noSound) : createCapturedSound(noSound);
    if (m_soundEngine)
        m_soundEngine->setLogger(m_device->getLogger());
    m_services = new strov::CStrovServices(m_device, m_soundEngine);
    m_document = new velk::CVelkDocument(m_device, m_soundEngine);

    if (m_trailer.hasDocument() && m_executableFile)
    {
        const velk::SDocumentWindow window = velk::documentWindow(m_trailer, m_executableFile->getSize());
        // Shows the loader just the document's part of the file, which may be a whole program with
        // the document attached.
        io::IReadFile* archive = m_device->getFileSystem()->createLimitReadFile("archive", m_executableFile,
                                                                                window.offset, window.size);
        if (archive)
        {
            m_document->load(archive);
            archive->drop();
        }
        // Damage does not stop playback: it is reported here and again on the console, and
        // whatever was loaded is played.
        m_loadDamage = m_document->getDamage();
        if (!m_loadDamage.empty())
            std::fprintf(stderr, "ostrilo-player: %s\n", m_loadDamage.c_str());
    }

    m_services->setControlInterface(this);
    m_services->setDocument(m_document);

    if (m_debug)
    {
        // Places the console in the upper right corner: a window 640 wide gives x from 240 to 640.
        // A window narrower than 400 or lower than 100 is filled to its edge instead.
        const s32 w = m_trailer.windowWidth;
        const s32 h = m_trailer.windowHeight;
        m_debugConsole = m_device->getGUIEnvironment()->addListBox(
            core::rect<s32>(w - std::min(w, 400), 0, w, std::min(h, 100)), nullptr, -1, true);
        m_debugConsole->addItem(L"Ostrilo Debug Console");
        m_debugConsole->setVisible(false);
        m_debugConsole->setAutoScrollEnabled(true);
    }
    if (!m_soundEngine)
        printToConsole((core::stringw(L"Sound is off: ") + widen(noSound.c_str())).c_str());
    if (!m_loadDamage.empty())
        printToConsole((core::stringw(L"Damaged document: ") + widen(m_loadDamage.c_str())).c_str());

    m_closeOnEscape = true;
    updateCaption(false);

    // Created after the document and before the first switchToScene(), which hands the scene
    // manager to the engine if there is one.
    m_scriptEngine = new velk::CSquirrelScriptEngine(m_device, m_soundEngine, true, true);
    registerScriptFunctions();

    switchToScene(firstScene());

    // A script file replaces the document's own script only if it can be read and is not empty;
    // otherwise the document's script runs under this name.
    const char* scriptSource = "script";
    if (scriptFileName && *scriptFileName)
    {
        std::string text;
        if (!platform::readWholeFile(scriptFileName, text))
        {
            printToConsole(
                (core::stringw(L"Warning: could not open script file ") + widen(scriptFileName)).c_str());
            std::fprintf(stderr, "ostrilo-player: could not open script file %s\n", scriptFileName);
        }
        else
        {
            if (!text.empty())
            {
                m_document->setScript(text.c_str());
                scriptSource = scriptFileName;
            }
        }
    }
    runDocumentScript(scriptSource);
}

void CPlayer::registerScriptFunctions()
{
    if (!m_scriptEngine)
        return;
    registerPlayerScriptFunctions(*m_scriptEngine);
    registerAuthoringScriptFunctions(*m_scriptEngine);
}

// An error is printed but does not end the presentation, which goes on without what the script had
// not yet done.
void CPlayer::runDocumentScript(const char* sourceName)
{
    if (!m_scriptEngine || !m_document || m_document->getScript().empty())
        return;
    if (!m_scriptEngine->executeScript(m_document->getScript().c_str(), sourceName))
        std::fprintf(stderr, "ostrilo-player: script error in %s\n",
                     m_scriptEngine->getLastError().describe().c_str());
}

// Runs the handler registered under `name`, with one integer if `argument` is given. Errors other
// than an exceeded time budget leave it registered, so it is called again for the next event.
void CPlayer::callScriptHandler(std::string& name, const s32* argument)
{
    if (!m_scriptEngine || name.empty())
        return;
    // The name is copied: the handler may register another one while it runs.
    const std::string called = name;
    const bool ok = argument ? m_scriptEngine->callFunctionWithInteger(called.c_str(), *argument)
                             : m_scriptEngine->callFunction(called.c_str());
    if (ok || m_scriptEngine->getLastError().kind != velk::SScriptError::TIME_BUDGET)
        return;
    // Cleared only if the name is still the same: a handler that registered a successor before
    // running out of time must not take the successor away.
    if (name == called)
        name.clear();
    const std::string line = "The script function " + called + " ran too long and no longer gets events";
    m_scriptEngine->log(line.c_str());
    std::fprintf(stderr, "ostrilo-player: script error in %s; the script function %s no longer gets events\n",
                 m_scriptEngine->getLastError().describe().c_str(), called.c_str());
}

// Pictures, selectors and variables are released before the device.
CPlayer::~CPlayer()
{
    if (m_lastFrame)
        m_lastFrame->drop();
    if (m_framePicture)
        m_framePicture->drop();
    if (m_capture.enabled && m_device)
        stopCaptureClock();
    // Each entry owns the reference that buildWorldCollisionSelector() returned.
    // m_currentWorldSelector merely points at one of them, so it is cleared and not dropped.
    for (SInitializedSceneData& entry : m_initializedScenes)
        entry.selector->drop();
    m_initializedScenes.clear();
    m_currentWorldSelector = nullptr;
    velk::dropVariables(m_variables);
    // A second pointer to the engine in m_soundEngine without a reference of its own; dropping
    // both would release it twice.
    m_capturedSound = nullptr;
    if (m_soundEngine)
        m_soundEngine->drop();
    if (m_currentSceneManager)
        m_currentSceneManager->drop();
    if (m_scriptEngine)
        m_scriptEngine->drop();
    if (m_device)
        m_device->drop();
    if (m_services)
        m_services->drop();
    if (m_executableFile)
        m_executableFile->drop();
    // The document holds the scenes and their scene managers; it goes last so that every reference
    // it holds on the engine is returned before the process ends.
    if (m_document)
        m_document->drop();
    s_player = nullptr;
}

void CPlayer::limitWindowSize()
{
    // The window system refuses a side of 0 or less (Xlib ends the program for it), and the software
    // renderers count a frame's pixels in 32 bits: such a size never reaches the device.
    const velk::SDocumentTrailer defaults;
    const s32 width = m_trailer.windowWidth;
    const s32 height = m_trailer.windowHeight;
    // A side below 1 takes the default, and one above MAX_WINDOW_SIDE is cut to it. Each side is
    // judged alone, so 0 x 600 keeps its 600 if that is within the limit.
    auto limit = [](s32 side, s32 fallback) { return side < 1 ? fallback : std::min(side, MAX_WINDOW_SIDE); };
    m_trailer.windowWidth = limit(width, defaults.windowWidth);
    m_trailer.windowHeight = limit(height, defaults.windowHeight);
    if (m_trailer.windowWidth != width || m_trailer.windowHeight != height)
        std::fprintf(stderr, "ostrilo-player: a window of %d x %d cannot be opened; playing in %d x %d\n",
                     width, height, m_trailer.windowWidth, m_trailer.windowHeight);
}

// Tries the document's driver first, then up to three rounds of Direct3D 8 and OpenGL with fewer
// demands each time, and the software renderer last. If all fail, m_deviceFailure holds the
// explanation.
void CPlayer::createDevice(bool windowed)
{
    limitWindowSize();
    SIrrlichtCreationParameters params;
    // Taken from the trailer only after limitWindowSize() has corrected it there, so later users
    // of the trailer see the same size.
    params.WindowSize = core::dimension2d<u32>(static_cast<u32>(m_trailer.windowWidth),
                                               static_cast<u32>(m_trailer.windowHeight));
    params.Bits = m_trailer.colorBits;
    params.ZBufferBits = m_trailer.depthBits;
    params.Fullscreen = m_trailer.fullscreen != 0 && !windowed;
    params.Stencilbuffer = m_trailer.stencilBuffer != 0;
    params.Vsync = m_trailer.verticalSync != 0;
    params.AntiAlias = m_trailer.antiAliasing != 0 ? 1 : 0;
    params.WithAlphaChannel = false;
    params.IgnoreInput = false;
    params.HighPrecisionFPU = false;
    // Events can therefore reach OnEvent() while the device is still being created, before
    // m_device, the console or a scene exists; the handlers test for each of them.
    params.EventReceiver = this;
    params.WindowId = nullptr;

    // Drivers this engine build lacks fail at once, without opening a window for nothing. A driver
    // number outside the engine's list is no driver either, and is never held as a driver type.
    auto attempt = [&](s32 number) -> IrrlichtDevice*
    {
        if (number < 0 || number >= static_cast<s32>(video::EDT_COUNT))
            return nullptr;
        const video::E_DRIVER_TYPE type = static_cast<video::E_DRIVER_TYPE>(number);
        if (!IrrlichtDevice::isDriverSupported(type))
            return nullptr;
        params.DriverType = type;
        return createDeviceEx(params);
    };

    m_device = attempt(m_trailer.driverType);
    // Round 1 keeps the document's settings, round 2 gives up fullscreen and round 3 the stencil
    // buffer too. The changes stay in `params`, so the software renderer is tried in a window
    // without a stencil buffer.
    for (int pass = 1; pass <= 3 && !m_device; ++pass)
    {
        if (pass >= 2)
            params.Fullscreen = false;
        if (pass >= 3)
            params.Stencilbuffer = false;
        m_device = attempt(video::EDT_DIRECT3D8);
        if (!m_device)
            m_device = attempt(video::EDT_OPENGL);
    }
    if (!m_device)
        m_device = attempt(video::EDT_BURNINGSVIDEO);
    if (m_device)
        return;

    // The drivers this engine build has, as the sequence above tried them.
    std::string tried;
    const std::pair<video::E_DRIVER_TYPE, const char*> names[] = {{video::EDT_DIRECT3D9, "Direct3D 9"},
                                                                  {video::EDT_DIRECT3D8, "Direct3D 8"},
                                                                  {video::EDT_OPENGL, "OpenGL"}};
    for (const auto& [type, name] : names)
    {
        if (IrrlichtDevice::isDriverSupported(type))
            tried += std::string(tried.empty() ? "" : ", ") + name;
    }
    m_deviceFailure = platform::noWindowReason(tried + (tried.empty() ? "" : " and ") + "Burning's Video");
}

void CPlayer::drawLoadingFrame()
{
    video::IVideoDriver* driver = m_device->getVideoDriver();
    const core::dimension2d<u32> screen = driver->getScreenSize();
    driver->beginScene(true, true, video::SColor(0xFF000000));
    // Without a built-in font the frame is simply black; it is still begun and ended, so the
    // window is cleared.
    if (gui::IGUIFont* font = m_device->getGUIEnvironment()->getBuiltInFont())
        font->draw(L"Ostrilo Engine Loading...",
                   core::rect<s32>(0, 0, static_cast<s32>(screen.Width), static_cast<s32>(screen.Height)),
                   video::SColor(0xFFFFFFFF), true, true, nullptr);
    driver->endScene();
}

void CPlayer::updateCaption(bool loading)
{
    if (!m_device)
        return;
    // The first call comes before the document exists, so the caption then starts with an empty
    // title.
    core::stringw caption = widen(m_document ? m_document->getSettings().title.c_str() : "");
    if (loading)
        caption += L"Ostrilo Engine, Loading...";
    else if (m_closeOnEscape)
        caption += L" - Testing. Press ESCAPE to close";
    m_device->setWindowCaption(caption.c_str());
}

// Whoever calls step() directly instead must call finish() after the last step, or a capture's
// last picture is not written.
void CPlayer::run()
{
    if (!m_device)
        return;
    while (step())
    {
    }
    finish();
}

// Advances by one frame and returns false when playing is over: the device was closed, there is
// none, or a capture has reached its end or failed.
bool CPlayer::step()
{
    if (!m_device)
        return false;
    if (m_capture.enabled)
        return stepCapture();
    if (!m_device->run())
        return false;
    // Done between frames, so that a reload does not replace anything while it is being drawn.
    pollLiveReload(false);
    runFrame();
    reportReloadShown();
    return true;
}

void CPlayer::finish()
{
    if (m_device && m_capture.enabled)
        finishCapture();
}

void CPlayer::startCaptureClock()
{
    ITimer* timer = m_device->getTimer();
    // A stopped timer moves only when setTime() is called, so a frame that takes long to draw does
    // not shift the time of the next one.
    if (!timer->isStopped())
        timer->stop();
    timer->setTime(0);
    // Code that reads the real time gets a fixed start here, and stepCapture() moves it on
    // together with the timer.
    velk::setCaptureRealTime(CAPTURE_REAL_TIME_START);
    const core::dimension2d<u32> screen = m_device->getVideoDriver()->getScreenSize();
    // The pointer position comes from the replay and not from the user's mouse. It starts in the
    // middle of the window, at 320, 240 for 640 x 480.
    platform::setVirtualPointerEnabled(true);
    platform::setVirtualPointerButtons(0);
    if (gui::ICursorControl* cursor = m_device->getCursorControl())
        cursor->setPosition(static_cast<s32>(screen.Width / 2), static_cast<s32>(screen.Height / 2));
    m_replay.reset(new CInputReplay(m_capture.events));
}

// The two failures differ: without an engine the capture goes on silently and the exit code stays
// as it is, while a sound file that cannot be opened also sets the exit code to 1.
sound::ISoundEngine* CPlayer::createCapturedSound(std::string& failure)
{
    sound::ICapturedSoundEngine* engine = sound::createCapturedSoundEngine(&failure);
    if (!engine)
    {
        std::fprintf(stderr,
                     "ostrilo-player: -capture-sound: %s; the presentation plays silently and %s is not "
                     "written\n",
                     failure.c_str(), m_capture.soundFile.c_str());
        return nullptr;
    }
    m_soundFile.reset(new sound::CWavWriter);
    if (!m_soundFile->open(m_capture.soundFile, sound::ICapturedSoundEngine::SAMPLE_RATE,
                           sound::ICapturedSoundEngine::CHANNELS, failure))
    {
        std::fprintf(stderr, "ostrilo-player: %s\n", failure.c_str());
        m_soundFile.reset();
        m_exitCode = 1;
        // Nobody else holds the engine yet, so it has to be released here.
        engine->drop();
        return nullptr;
    }
    m_capturedSound = engine;
    return engine;
}

// Renders and writes the sound of one capture step. Having no sound to capture counts as success,
// since the caller ends the capture on false.
bool CPlayer::captureSound()
{
    if (!m_capturedSound || !m_soundFile)
        return true;
    using sound::ICapturedSoundEngine;
    // In pieces of a tenth of a second, however long a step is.
    constexpr u32 PIECE = ICapturedSoundEngine::SAMPLE_RATE / 10;
    // The count is made in 64 bits, so that a long step cannot overflow it.
    u64 frames = static_cast<u64>(m_capture.stepMilliseconds) * ICapturedSoundEngine::FRAMES_PER_MILLISECOND;
    // One buffer serves all pieces: the first is the largest, and the last holds what remains.
    std::vector<s16> samples(static_cast<size_t>(std::min<u64>(frames, PIECE)) *
                             ICapturedSoundEngine::CHANNELS);
    std::string error;
    while (frames > 0)
    {
        const u32 n = static_cast<u32>(std::min<u64>(frames, PIECE));
        m_capturedSound->render(samples.data(), n);
        if (!m_soundFile->append(samples.data(), n, error))
        {
            std::fprintf(stderr, "ostrilo-player: %s\n", error.c_str());
            return false;
        }
        frames -= n;
    }
    return true;
}

// The clock and the pointer override belong to the whole process and not to this player, so they
// must be undone before it goes.
void CPlayer::stopCaptureClock()
{
    velk::clearCaptureRealTime();
    platform::setVirtualPointerEnabled(false);
    platform::setVirtualPointerButtons(0);
}

// Plays and records one frame in a fixed order: set the time, feed the input, deliver events,
// draw, then write the picture and the sound. A false return ends the capture; after a failed
// write m_captureFailed keeps later calls from starting again.
bool CPlayer::stepCapture()
{
    const u32 frame = m_capturedFrames;
    // A frame count of 0 means no limit, and the capture then ends when the device stops running.
    // With 3, the frames 0, 1 and 2 are made.
    if (m_captureFailed || (m_capture.frames != 0 && frame >= m_capture.frames))
        return false;
    // Time first, so that the replayed input of this frame is seen at this frame's time.
    const u32 time = captureTimeOfFrame(frame);
    m_device->getTimer()->setTime(time);
    velk::setCaptureRealTime(CAPTURE_REAL_TIME_START + time);
    const bool waited = waitsBeforeFrame(frame);
    waitBeforeFrame(frame);
    pollLiveReload(true);

    // OnEvent() discards key, mouse and joystick input while this is false, so it is raised just
    // around the replay and, after a wait, around the device's event delivery.
    m_replaying = true;
    m_replay->replayFrame(frame, m_device);
    // The device delivers what arrived while the player waited: this frame's input too.
    m_replaying = waited;
    const bool running = m_device->run();
    m_replaying = false;
    if (!running)
        return false;
    runFrame();
    // Counted once the frame is drawn, even if writing it then fails; the calls below still use
    // the old number.
    ++m_capturedFrames;
    if (!captureFrame(frame) || !captureSound())
    {
        m_exitCode = 1;
        m_captureFailed = true;
        return false;
    }
    return true;
}

void CPlayer::finishCapture()
{
    // A frame or its sound that could not be written ends the capture there, with nothing more said.
    if (m_captureFailed)
        return;
    // Events recorded for frames beyond the last one are only reported and do not change the exit
    // code.
    if (m_replay->pendingCount() > 0)
        std::fprintf(stderr, "ostrilo-player: %zu input events after the last frame were not replayed\n",
                     m_replay->pendingCount());
    if (!m_capture.lastFrameFile.empty())
    {
        if (!m_lastFrame)
        {
            std::fprintf(stderr, "ostrilo-player: no frame was drawn, so %s was not written\n",
                         m_capture.lastFrameFile.c_str());
            m_exitCode = 1;
        }
        else if (!writePng(m_lastFrame, m_capture.lastFrameFile))
            m_exitCode = 1;
    }
}

bool CPlayer::capturesPictures() const
{
    return m_capture.enabled && (!m_capture.directory.empty() || !m_capture.lastFrameFile.empty());
}

// Takes over the picture that runFrame() left in m_framePicture. It is written to the directory,
// if one is set, and kept as the last frame in case finishCapture() needs it.
bool CPlayer::captureFrame(u32 frame)
{
    if (!capturesPictures())
        return true;
    // The reference moves from m_framePicture to `picture` and on to m_lastFrame. Clearing the
    // member first keeps the picture from being dropped twice.
    video::IImage* picture = m_framePicture;
    m_framePicture = nullptr;
    if (!picture)
    {
        std::fprintf(stderr, "ostrilo-player: the video driver cannot take a picture of frame %u\n", frame);
        return false;
    }

    bool ok = true;
    if (!m_capture.directory.empty())
    {
        // Five digits keep the files in order by name, as in frame-00042.png. Larger numbers just
        // get longer: ten digits make 20 characters, which still fit.
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05u.png", frame);
        ok = writePng(picture, m_capture.directory + "/" + name);
    }
    if (m_lastFrame)
        m_lastFrame->drop();
    m_lastFrame = picture;
    return ok;
}

bool CPlayer::writePng(video::IImage* image, const std::string& fileName)
{
    std::string error;
    if (velk::writePngFile(m_device, image, fileName, error))
        return true;
    if (fileName == "-")
        std::fprintf(stderr, "ostrilo-player: cannot write the last frame to the standard output: %s\n",
                     error.c_str());
    else
        std::fprintf(stderr, "ostrilo-player: cannot write %s: %s\n", fileName.c_str(), error.c_str());
    return false;
}

// Draws in layers: scene, overlays, whatever the script's frame handler draws, and the user
// interface on top. The picture is taken after all of them. The listener and a requested camera
// are updated last, for the next frame.
void CPlayer::runFrame()
{
    // Without the focus, live play draws nothing and sleeps to spare the processor. A capture must
    // not depend on the focus and goes on.
    if (!m_capture.enabled && !m_device->isWindowActive())
    {
        m_device->sleep(100, false);
        return;
    }

    velk::CVelkScene* startScene = m_document ? m_document->getStartScene() : nullptr;
    const video::SColor clearColor =
        startScene ? startScene->getBackgroundColor() : video::SColor(0xFF000000);
    video::IVideoDriver* driver = m_device->getVideoDriver();
    driver->beginScene(true, true, clearColor);
    if (m_currentSceneManager)
    {
        // A scene switch made while the frame is drawn (by an action or a script) shows from the next
        // frame on: this one is finished by the scene it began with, its overlays included.
        scene::ISceneManager* frameScene = m_currentSceneManager;
        // A script or action may switch scenes during drawAll(), which drops the player's
        // reference; this extra one keeps the manager alive until its overlays are drawn.
        frameScene->grab();
        // The scene's clock starts at its first drawn frame, so time spent loading or running the
        // script beforehand does not count. `started` keeps a scene that is shown again from
        // starting over.
        for (SInitializedSceneData& entry : m_initializedScenes)
        {
            if (entry.scene->getSceneManager() == frameScene && !entry.started)
            {
                velk::setSceneStartTime(frameScene, m_device->getTimer()->getTime());
                entry.started = true;
            }
        }
        frameScene->drawAll();
        velk::drawOverlays(frameScene);
        frameScene->drop();
    }
    if (!m_scriptHandlers.frame.empty())
    {
        // Tells ostDrawText() that drawing is possible; it does nothing outside this call.
        m_inFrameCallback = true;
        callScriptHandler(m_scriptHandlers.frame, nullptr);
        m_inFrameCallback = false;
    }
    m_device->getGUIEnvironment()->drawAll();
    // The picture is read before the swap, while the buffer drawn into still holds it.
    if (capturesPictures())
    {
        // A picture that captureFrame() never collected is released before the pointer is
        // replaced.
        if (m_framePicture)
            m_framePicture->drop();
        m_framePicture = readFramePicture(driver);
    }
    driver->endScene();

    updateListener();
    applyPendingCamera();
}

// Puts the ears at the active camera, looking towards its target. Without a scene, a sound engine
// or a camera, the last position stays.
void CPlayer::updateListener()
{
    if (!m_currentSceneManager || !m_soundEngine)
        return;
    scene::ICameraSceneNode* camera = m_currentSceneManager->getActiveCamera();
    if (!camera)
        return;
    const core::vector3df position = camera->getAbsolutePosition();
    m_soundEngine->setListenerPosition(position, camera->getTarget() - position, camera->getUpVector(),
                                       core::vector3df(0, 1, 0));
}

void CPlayer::applyPendingCamera()
{
    // A camera of another scene stays pending and is tried again after each frame, so a request
    // made before a scene switch can still take effect.
    if (!m_pendingCamera || !m_currentSceneManager || !isInCurrentScene(m_pendingCamera))
        return;
    m_currentSceneManager->setActiveCamera(static_cast<scene::ICameraSceneNode*>(m_pendingCamera));
    m_pendingCamera = nullptr;
}

bool CPlayer::isInCurrentScene(const scene::ISceneNode* node) const
{
    // The pending camera is not counted and may have been removed (and freed) meanwhile, so it is
    // looked for by address in the tree rather than followed to its parents.
    return m_currentSceneManager && treeContains(m_currentSceneManager->getRootSceneNode(), node);
}

// Returns true for events that are used up here. Log texts go to the console and Escape closes the
// player; other input passes through the script handlers and still reaches the scene.
bool CPlayer::OnEvent(const SEvent& event)
{
    if (event.EventType == EET_LOG_TEXT_EVENT)
    {
        printToConsole(widen(event.LogEvent.Text).c_str());
        return true;
    }
    // A capture sees only the input it replays: what the user does meanwhile must not change it.
    if (m_capture.enabled && !m_replaying &&
        (event.EventType == EET_KEY_INPUT_EVENT || event.EventType == EET_MOUSE_INPUT_EVENT ||
         event.EventType == EET_JOYSTICK_INPUT_EVENT))
        return true;
    // Comes before the script handlers, so scripts and scenes do not see Escape while this is on.
    if (m_closeOnEscape && event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.Key == KEY_ESCAPE)
    {
        if (m_device)
            m_device->closeDevice();
        return true;
    }
    if (event.EventType == EET_KEY_INPUT_EVENT)
    {
        const s32 key = static_cast<s32>(event.KeyInput.Key);
        callScriptHandler(event.KeyInput.PressedDown ? m_scriptHandlers.keyDown : m_scriptHandlers.keyUp,
                          &key);
    }
    else if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        // Stays -1 for moves, the wheel and double clicks, which call no script handler but still
        // go to the scene.
        s32 button = -1;
        bool down = false;
        switch (event.MouseInput.Event)
        {
        case EMIE_LMOUSE_PRESSED_DOWN:
        case EMIE_RMOUSE_PRESSED_DOWN:
        case EMIE_MMOUSE_PRESSED_DOWN:
            down = true;
            // The engine numbers its press events in the order left, right, middle, so the
            // difference gives 0, 1 or 2. The release events below follow the same order.
            button = event.MouseInput.Event - EMIE_LMOUSE_PRESSED_DOWN;
            break;
        case EMIE_LMOUSE_LEFT_UP:
        case EMIE_RMOUSE_LEFT_UP:
        case EMIE_MMOUSE_LEFT_UP:
            button = event.MouseInput.Event - EMIE_LMOUSE_LEFT_UP;
            break;
        default:
            break;
        }
        if (button >= 0)
            callScriptHandler(down ? m_scriptHandlers.mouseDown : m_scriptHandlers.mouseUp, &button);
    }
    // A script handler may have switched scenes meanwhile; the event goes to the scene shown now.
    if (m_currentSceneManager)
        return velk::postEventFromUser(m_currentSceneManager, event);
    return false;
}

void CPlayer::printToConsole(const wchar_t* text)
{
    if (!m_debugConsole)
        return;
    // The oldest line goes once there are 31, so the list stops growing at that number.
    if (m_debugConsole->getItemCount() > 30)
        m_debugConsole->removeItem(0);
    const size_t length = std::wcslen(text);
    // The last 997 characters are kept behind the three dots: a text of 1200 starts at its
    // character 203 and ends up exactly 1000 long.
    if (length > MAX_CONSOLE_LINE)
        m_debugConsole->addItem((core::stringw(L"...") + (text + length - (MAX_CONSOLE_LINE - 3))).c_str());
    else
        m_debugConsole->addItem(text);
    // Selecting the new line lets the list scroll to it. The first message also brings up the
    // console, which is hidden until then.
    m_debugConsole->setSelected(static_cast<s32>(m_debugConsole->getItemCount()) - 1);
    m_debugConsole->setVisible(true);
}

// Makes `scene` the current one with its manager grabbed, so that it stays valid while shown. A
// null scene changes nothing. The first visit goes through enterSceneFirstTime(); later ones only
// restore what was set up then.
void CPlayer::switchToScene(velk::CVelkScene* scene)
{
    if (!scene)
        return;
    if (m_currentSceneManager)
        m_currentSceneManager->drop();
    m_currentSceneManager = scene->getSceneManager();
    if (!m_currentSceneManager)
        return;
    m_currentSceneManager->grab();
    // Scripts act on the engine's scene manager, so it has to follow each switch.
    if (m_scriptEngine)
        m_scriptEngine->setSceneManager(m_currentSceneManager);

    for (const SInitializedSceneData& entry : m_initializedScenes)
    {
        if (entry.scene == scene)
        {
            // The scene keeps its own active camera between visits, but the cursor is shared by
            // all scenes and must be set again.
            m_currentWorldSelector = entry.selector;
            updateCursorFromCamera(m_currentSceneManager->getActiveCamera(), true);
            return;
        }
    }
    enterSceneFirstTime(scene);
}

// Prepares a scene that has not been shown before: node positions, then the collision world, then
// the behaviours that use it, then a camera. It relies on switchToScene() having set
// m_currentSceneManager to this scene's manager.
void CPlayer::enterSceneFirstTime(velk::CVelkScene* scene)
{
    scene::ISceneManager* smgr = m_currentSceneManager;
    const bool is3D = scene->getType() == velk::VST_3D;

    // The nodes read from the document take their places before the scene's first frame, so that what
    // runs in that frame sees every node where it stands (a game character seeking its enemy would
    // otherwise find the others at the origin).
    velk::updateAbsolutePositions(smgr->getRootSceneNode());
    scene::IMetaTriangleSelector* selector = buildWorldCollisionSelector(smgr);
    m_currentWorldSelector = selector;
    velk::handWorldToBehaviours(smgr->getRootSceneNode(), selector);

    if (velk::CVelkCameraSceneNode* start = findStartCamera(smgr))
    {
        // Only a camera marked active in the document gets here. The cursor is left visible if the
        // engine's own first-person animator is all that moves it.
        start->bindTargetAndRotation(true);
        smgr->setActiveCamera(start);
        updateCursorFromCamera(start, false);
    }
    else
    {
        // Without a start camera the viewer gets a free first-person one. Outside 3D scenes its
        // movement speed is 0, so it can turn but not travel.
        scene::ICameraSceneNode* camera =
            smgr->addCameraSceneNodeFPS(nullptr, 300.f, is3D ? 0.5f : 0.f, -1, nullptr, 0, false, 0.f);
        if (is3D)
        {
            const velk::CVelk3DScene* scene3D = static_cast<const velk::CVelk3DScene*>(scene);
            camera->setTarget(scene3D->getDefaultCameraTarget());
            camera->setPosition(scene3D->getDefaultCameraPosition());
        }
        smgr->setActiveCamera(camera);
        if (gui::ICursorControl* cursor = m_device->getCursorControl())
            cursor->setVisible(false);
    }

    // The entry takes over the selector's reference, which the destructor drops. Its last value is
    // `started`, which runFrame() sets when the scene is first drawn.
    m_initializedScenes.push_back({scene, selector, false});
    // Sounds that start in the scene's first frame are heard from its camera, not from the origin.
    if (scene::ICameraSceneNode* camera = smgr->getActiveCamera())
        camera->updateAbsolutePosition();
    updateListener();
}

// Joins the triangles of every mesh node with collision turned on into one selector, which is
// empty if there are none. The caller owns the returned reference.
scene::IMetaTriangleSelector* CPlayer::buildWorldCollisionSelector(scene::ISceneManager* smgr)
{
    scene::IMetaTriangleSelector* world = smgr->createMetaTriangleSelector();
    core::array<scene::ISceneNode*> nodes;
    smgr->getSceneNodesFromType(velk::VNT_MESH, nodes);
    for (u32 i = 0; i < nodes.size(); ++i)
    {
        velk::CVelkMeshSceneNode* node = dynamic_cast<velk::CVelkMeshSceneNode*>(nodes[i]);
        scene::IMesh* mesh = node ? node->getMesh() : nullptr;
        if (!mesh || !node->getCollision())
            continue;
        // An octree pays off only for larger meshes: 64 triangles still use the plain selector,
        // while 65 are split into nodes of about 32.
        scene::ITriangleSelector* selector = smgr->getMeshManipulator()->getPolyCount(mesh) > 64
                                                 ? smgr->createOctreeTriangleSelector(mesh, node, 32)
                                                 : smgr->createTriangleSelector(mesh, node);
        world->addTriangleSelector(selector);
        // A selector the node already has is kept; the new one then serves the collision world
        // alone.
        if (!node->getTriangleSelector())
            node->setTriangleSelector(selector);
        // The world selector holds its own reference by now, so the one from creation is returned.
        selector->drop();
    }
    return world;
}

// The first camera marked active wins if there are several; null makes the caller add a camera of
// its own.
velk::CVelkCameraSceneNode* CPlayer::findStartCamera(scene::ISceneManager* smgr)
{
    core::array<scene::ISceneNode*> cameras;
    smgr->getSceneNodesFromType(velk::VNT_CAMERA, cameras);
    for (u32 i = 0; i < cameras.size(); ++i)
    {
        velk::CVelkCameraSceneNode* camera = dynamic_cast<velk::CVelkCameraSceneNode*>(cameras[i]);
        if (camera && camera->getActive())
            return camera;
    }
    return nullptr;
}

// Hides the cursor if at least one behaviour of the camera follows the mouse without a button
// held. The flag says whether the engine's own first-person animator counts as well; it does when
// a scene is shown again. A null camera shows the cursor.
void CPlayer::updateCursorFromCamera(scene::ICameraSceneNode* camera, bool engineCameraHidesCursor)
{
    bool hidden = false;
    if (camera)
    {
        for (scene::ISceneNodeAnimator* animator : camera->getAnimators())
        {
            const s32 type = static_cast<s32>(animator->getType());
            if (type == scene::ESNAT_CAMERA_FPS)
                hidden = hidden || engineCameraHidesCursor;
            else if (type == BEHAVIOUR_CAMERA_FPS || type == BEHAVIOUR_CAMERA_MODEL_VIEWER)
                hidden = hidden || !looksOnlyWhenMouseDown(animator);
        }
    }
    if (gui::ICursorControl* cursor = m_device ? m_device->getCursorControl() : nullptr)
        cursor->setVisible(!hidden);
}

// The first scene with this name is shown. If there is none, the current scene stays and the
// console says so.
void CPlayer::switchToScene(const char* name)
{
    if (!m_document || !name)
        return;
    for (u32 i = 0; i < m_document->getSceneCount(); ++i)
    {
        velk::CVelkScene* scene = m_document->getScene(static_cast<s32>(i));
        if (scene && scene->getName() == name)
        {
            switchToScene(scene);
            return;
        }
    }
    printToConsole((core::stringw(L"The scene does not exist: ") + widen(name)).c_str());
}

// Only remembers the request; applyPendingCamera() carries it out after a frame. The node must
// really be a camera, since it is cast there without a check. A later request replaces an earlier
// one, and null is ignored.
void CPlayer::setActiveCamera(scene::ISceneNode* camera)
{
    if (camera)
        m_pendingCamera = camera;
}

// The player keeps the variables in its own list and releases them in its destructor, so a caller
// must not drop the result. Null means that no variable was found or made.
velk::IZQVariable* CPlayer::getVariable(const char* name, bool create)
{
    return velk::findOrCreateVariable(m_variables, name, create);
}

} // namespace player
