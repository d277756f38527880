#pragma once

#include "player/EventScript.h"

#include <irrTypes.h>

#include <memory>
#include <string>
#include <vector>

namespace player
{

class CLiveReload;

// What authors use while they make a presentation.
struct SAuthoringSettings
{
    // -scene:NAME: the scene to start in, in place of the document's start scene.
    std::string startScene;
    // --watch FILE: the scene description (or document file) to play and rebuild as it changes.
    std::string watchFile;
    // -wait:FRAME (capture mode): before each of these frames the player says so on the standard output
    // and waits for a line on the standard input (or its end), so that a test can change files
    // between two frames.
    std::vector<irr::u32> waitFrames;
    // Set up by the program: the live reload of `watchFile` and the document it built first.
    std::shared_ptr<CLiveReload> reload;
    std::vector<irr::u8> document;
};

// Frames that depend on neither the machine's speed, nor focus, nor the user's real input.
struct SCaptureSettings
{
    bool enabled = false;
    // Every frame goes to DIRECTORY/frame-NNNNN.png (numbered from 0) when set.
    std::string directory;
    // Only the last frame goes to this PNG file when set.
    std::string lastFrameFile;
    // What the presentation plays goes to this WAV file when set, exactly one step of sound per frame.
    std::string soundFile;
    // The player ends after this many frames; 0 means when the window is closed.
    irr::u32 frames = 0;
    // Engine time and the real-time clock advance by exactly this much per frame.
    irr::u32 stepMilliseconds = 40;
    // Input replayed at the start of its frame; the user's own input is ignored.
    std::vector<SScriptedEvent> events;
};

struct SPlayerOptions
{
    bool debug = false;
    bool windowed = false;
    bool help = false;
    // "-version" or "--version": print the version and end.
    bool version = false;
    std::string scriptFile;
    std::string eventsFile;
    // A document to play instead of the one attached to the program; empty: the attached one.
    std::string documentFile;
    // Options the player does not know; they are ignored, and said on stderr.
    std::vector<std::string> unknownOptions;
    SCaptureSettings capture;
    SAuthoringSettings authoring;
};

// Reads the command line. The presentation's own options keep their exact, case-sensitive forms and
// anything unknown is ignored, as a published presentation has always done (and listed, so that it
// can be said); the capture options take values that are checked here. An argument that is not an
// option names a document to play. On a bad value returns false with a message.
bool parsePlayerOptions(int argc, const char* const* argv, SPlayerOptions& options, std::string& error);

// The text that "-help" prints.
const char* playerUsage();

} // namespace player
