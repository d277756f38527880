#pragma once

#include "player/InputReplay.h"
#include "player/PlayerOptions.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/services/IZQControlInterface.h"

#include <irrlicht.h>

#include <memory>
#include <string>
#include <vector>

namespace sound
{
class ICapturedSoundEngine;
class ISoundEngine;
class CWavWriter;
} // namespace sound
namespace irr
{
namespace strov
{
class CStrovServices;
}
} // namespace irr
namespace velk
{
class CSquirrelScriptEngine;
class CVelkCameraSceneNode;
class CVelkDocument;
class CVelkScene;
class IZQVariable;
} // namespace velk

namespace player
{

class CPlayer;
// The one player of the process; set at the start of its construction.
CPlayer* getPlayer();

// Names of the global script functions that get the player's events; empty means none.
struct SScriptHandlers
{
    std::string keyDown;
    std::string keyUp;
    std::string mouseDown;
    std::string mouseUp;
    std::string frame;
};

// Registers the player's zqb functions with the engine, in their fixed order.
void registerPlayerScriptFunctions(velk::CSquirrelScriptEngine& engine);
// Registers the player's functions of its own names ("ost..."), after the zqb ones.
void registerAuthoringScriptFunctions(velk::CSquirrelScriptEngine& engine);

// The application: owns the device, the document, the sound engine and the variables, runs the main
// loop, routes input and switches scenes.
class CPlayer : public irr::IEventReceiver, public velk::IZQControlInterface
{
public:
    // `executablePath` names the file that carries the document (a published program, or a document
    // file itself); empty means the running program.
    // `authoring` may hand over a document already built (live reload), played in place of the file.
    CPlayer(bool debug, bool windowed, const char* scriptFileName, const std::string& executablePath = "",
            const SCaptureSettings& capture = SCaptureSettings(),
            const SAuthoringSettings& authoring = SAuthoringSettings());
    ~CPlayer() override;

    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Runs frames until the device stops (or, capturing, the last frame asked for has been drawn).
    void run();
    // The same a frame at a time, for hosts that own the loop (a browser page): step() draws the next
    // frame and is false once the presentation has ended; finish() then does what follows the last one.
    bool step();
    void finish();
    // Frames run in capture mode: at a fixed step, however long they take.
    bool isCapturing() const { return m_capture.enabled; }
    // One pass of the main loop (the device's run already returned true).
    void runFrame();
    // 0, or 1 when a captured frame or the captured sound could not be written.
    int getExitCode() const { return m_exitCode; }
    // Frames drawn by the capture loop so far.
    irr::u32 getCapturedFrameCount() const { return m_capturedFrames; }
    // Capture mode: -wait: names this frame. The input the device receives while the player waits
    // before it (a test's, in a page: the browser's own events) is played at that frame, as an events
    // file's is; at other times a capture takes none.
    bool waitsBeforeFrame(irr::u32 frame) const;

    // Engine time and real-time clock of a captured frame, and the real-time clock's first reading.
    static constexpr irr::u32 CAPTURE_REAL_TIME_START = 1000;
    irr::u32 captureTimeOfFrame(irr::u32 frame) const { return frame * m_capture.stepMilliseconds; }

    bool OnEvent(const irr::SEvent& event) override;

    // Sound listener on the active camera, then the camera change requested during the frame.
    void updateListener();
    void applyPendingCamera();

    void switchToScene(velk::CVelkScene* scene);
    void printToConsole(const wchar_t* text);
    void updateCaption(bool loading);

    // Control interface
    void switchToScene(const char* name) override;
    void setActiveCamera(irr::scene::ISceneNode* camera) override;
    velk::IZQVariable* getVariable(const char* name, bool create) override;

    irr::IrrlichtDevice* getDevice() const { return m_device; }
    velk::CVelkDocument* getDocument() const { return m_document; }
    const velk::SDocumentTrailer& getTrailer() const { return m_trailer; }
    irr::scene::ISceneManager* getCurrentSceneManager() const { return m_currentSceneManager; }
    irr::scene::IMetaTriangleSelector* getCurrentWorldSelector() const { return m_currentWorldSelector; }
    irr::gui::IGUIListBox* getDebugConsole() const { return m_debugConsole; }
    irr::scene::ISceneNode* getPendingCamera() const { return m_pendingCamera; }
    bool getCloseOnEscape() const { return m_closeOnEscape; }
    void setCloseOnEscape(bool close) { m_closeOnEscape = close; }

    velk::CSquirrelScriptEngine* getScriptEngine() const { return m_scriptEngine; }
    SScriptHandlers& getScriptHandlers() { return m_scriptHandlers; }
    // True only while the frame handler runs: the script's 2D drawing happens then and only then.
    bool isInFrameCallback() const { return m_inFrameCallback; }
    void registerScriptFunctions();
    // Runs the document's script once; a failure is also told on standard error, with file and line.
    void runDocumentScript(const char* sourceName);
    // Live reload: when a watched file changed, builds the document again and, if it builds, replaces
    // the one shown (see replaceDocument). `now` looks at the files at once (capture mode).
    void pollLiveReload(bool now);
    // Plays the document `bytes` in place of the current one: same window, the same scene by name and
    // the same camera position and target when they still exist, the variables kept, the script run
    // again. False, with the old document still playing, when the bytes hold no document.
    bool replaceDocument(std::vector<irr::u8> bytes, std::string& error);
    // Reloads done so far.
    irr::u32 getReloadCount() const { return m_reloads; }
    // What the document lacked when it was loaded (cut short or damaged); empty when it was whole.
    const std::string& getLoadDamage() const { return m_loadDamage; }
    // Why no device could be created; empty when one was.
    const std::string& getDeviceFailure() const { return m_deviceFailure; }

private:
    // Behaviour type ids of the camera controllers, which steer by mouse movement.
    static constexpr irr::s32 BEHAVIOUR_CAMERA_FPS = 104;
    static constexpr irr::s32 BEHAVIOUR_CAMERA_MODEL_VIEWER = 105;

    struct SInitializedSceneData
    {
        velk::CVelkScene* scene;
        irr::scene::IMetaTriangleSelector* selector;
        // The scene has been drawn once: its start time is set.
        bool started;
    };

    // The largest window side the player opens; larger sides are cut to it.
    static constexpr irr::s32 MAX_WINDOW_SIDE = 8192;
    // Makes the trailer's window size one a window can have: a side of 0 or less takes the default
    // size's, a side above MAX_WINDOW_SIDE is cut to it; says so on stderr.
    void limitWindowSize();
    void createDevice(bool windowed);
    // The scene to start in: the one -scene: names, else the document's start scene.
    velk::CVelkScene* firstScene();
    velk::CVelkScene* findScene(const std::string& name) const;
    // Lets go of the document's scenes and the document itself (its sounds stopped).
    void releaseDocument();
    // Capture mode: the -wait: hook before `frame`.
    void waitBeforeFrame(irr::u32 frame);
    // After a reload outside capture mode, the first frame with the new document says how long the
    // change took to reach the screen.
    void reportReloadShown();
    void drawLoadingFrame();
    void enterSceneFirstTime(velk::CVelkScene* scene);
    irr::scene::IMetaTriangleSelector* buildWorldCollisionSelector(irr::scene::ISceneManager* smgr);
    // The first product camera, in the scene manager's search order, whose "Active" flag is set.
    static velk::CVelkCameraSceneNode* findStartCamera(irr::scene::ISceneManager* smgr);
    // Hides the cursor while the camera is steered by mouse movement. The engine's first-person
    // camera counts only when asked: a stored start camera is steered by behaviours alone.
    void updateCursorFromCamera(irr::scene::ICameraSceneNode* camera, bool engineCameraHidesCursor);
    bool isInCurrentScene(const irr::scene::ISceneNode* node) const;
    // Calls a handler by name; a handler stopped for running past its time budget is unregistered.
    void callScriptHandler(std::string& name, const irr::s32* argument);
    // The sound engine of a capture that records its sound, or null (with the reason in `failure`):
    // then the presentation plays silently, and the player ends with 1 when the file was the trouble.
    sound::ISoundEngine* createCapturedSound(std::string& failure);
    // Mixes the sound of the frame just drawn into the capture's sound file; false when that failed.
    bool captureSound();
    void startCaptureClock();
    void stopCaptureClock();
    bool stepCapture();
    void finishCapture();
    // The capture writes pictures of its frames (not only their sound, or nothing).
    bool capturesPictures() const;
    // Writes the picture of the frame just drawn where the capture options ask; false when that failed.
    bool captureFrame(irr::u32 frame);
    bool writePng(irr::video::IImage* image, const std::string& fileName);

    irr::IrrlichtDevice* m_device = nullptr;
    velk::SDocumentTrailer m_trailer;
    irr::io::IReadFile* m_executableFile = nullptr;
    velk::CVelkDocument* m_document = nullptr;
    sound::ISoundEngine* m_soundEngine = nullptr;
    irr::strov::CStrovServices* m_services = nullptr;
    irr::gui::IGUIListBox* m_debugConsole = nullptr;
    bool m_closeOnEscape = false;
    bool m_debug = false;
    irr::scene::ISceneManager* m_currentSceneManager = nullptr;
    irr::scene::IMetaTriangleSelector* m_currentWorldSelector = nullptr;
    std::vector<SInitializedSceneData> m_initializedScenes;
    irr::scene::ISceneNode* m_pendingCamera = nullptr;
    velk::CVelkVariableList m_variables;
    std::string m_deviceFailure;
    std::string m_loadDamage;
    velk::CSquirrelScriptEngine* m_scriptEngine = nullptr;
    SScriptHandlers m_scriptHandlers;
    bool m_inFrameCallback = false;

    SCaptureSettings m_capture;
    std::unique_ptr<CInputReplay> m_replay;
    // Set while replayed input is posted: in capture mode any other user input is ignored.
    bool m_replaying = false;
    irr::u32 m_capturedFrames = 0;
    bool m_captureFailed = false;
    irr::video::IImage* m_lastFrame = nullptr;
    // The picture of the frame being captured, read by runFrame before the buffers swap.
    irr::video::IImage* m_framePicture = nullptr;
    // The sound engine itself when the capture records sound (not counted again), and its file.
    sound::ICapturedSoundEngine* m_capturedSound = nullptr;
    std::unique_ptr<sound::CWavWriter> m_soundFile;
    int m_exitCode = 0;

    SAuthoringSettings m_authoring;
    std::string m_scriptFile;
    irr::u32 m_reloads = 0;
    // Outside capture mode: the change waiting for its first frame, and when it was saved and built.
    bool m_reloadShown = true;
    double m_reloadChangeTime = 0;
    double m_reloadBuildSeconds = 0;
};

} // namespace player
