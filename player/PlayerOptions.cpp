/*
 * Turns the command line into an SPlayerOptions and holds the help text. The parser walks the
 * arguments once, left to right, trying exact words first, then prefixes whose value follows in
 * the same argument, then a bare document name; whatever is left is collected as unknown. Values
 * pass through small helpers that write their target only on success, and the first bad value ends
 * the parse with a message. Files are only named here, not opened, so a missing one goes unnoticed
 * at this stage.
 */
#include "player/PlayerOptions.h"

#include <cstdlib>
#include <cstring>

namespace player
{
namespace
{
// One hour, 3600 * 1000. The -step: error message spells the number out, so both have to change
// together.
constexpr irr::u32 MAX_STEP_MILLISECONDS = 3600000;

// Leaves `rest` untouched unless the prefix matches; the option chain relies on this, since a null
// value there means that no prefix has matched. On a match `rest` points into `text` itself, so it
// lives as long as the argument and may be an empty string.
bool startsWith(const char* text, const char* prefix, const char*& rest)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0)
        return false;
    rest = text + n;
    return true;
}

// `missing` is the whole message for an empty value. A repeated option overwrites the earlier
// name, so the last one wins.
bool takeName(const char* value, const char* missing, std::string& target, std::string& error)
{
    if (!*value)
    {
        error = missing;
        return false;
    }
    target = value;
    return true;
}

// Accepts plain decimal digits within [low, high] and leaves `value` alone otherwise, so a default
// survives a refused text.
bool parseCount(const char* text, irr::u32 low, irr::u32 high, irr::u32& value)
{
    // Ten characters hold the largest limit used here, 2147483647, and at most 9999999999, which
    // fits unsigned long long, so strtoull cannot overflow. Leading zeros count towards the ten.
    if (!*text || std::strlen(text) > 10)
        return false;
    // strtoull would itself accept leading spaces, a sign or trailing text; "-5" or "40ms" has to
    // be refused before it gets there.
    for (const char* p = text; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
    }
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    // The range is checked before narrowing to 32 bits: 4294967301 would otherwise become 5 and
    // pass as a small count.
    if (v < low || v > high)
        return false;
    value = static_cast<irr::u32>(v);
    return true;
}
} // namespace

// On false, `options` keeps what the arguments before the bad one set, so it is only complete
// after true. -help and -version merely set flags: a bad value elsewhere on the line still fails
// the parse.
bool parsePlayerOptions(int argc, const char* const* argv, SPlayerOptions& options, std::string& error)
{
    SCaptureSettings& capture = options.capture;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        // Has to start as null for every argument: the --watch branch uses null to tell the
        // two-argument form from the others.
        const char* value = nullptr;
        if (std::strcmp(arg, "-debug") == 0)
            options.debug = true;
        else if (std::strcmp(arg, "-windowed") == 0)
            options.windowed = true;
        else if (std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "--help") == 0)
            options.help = true;
        else if (std::strcmp(arg, "-version") == 0 || std::strcmp(arg, "--version") == 0)
            options.version = true;
        else if (startsWith(arg, "-script:", value))
            options.scriptFile = value;
        else if (startsWith(arg, "-capture:", value))
        {
            // An empty folder is refused because an empty string in the settings means "not set".
            if (!takeName(value, "-capture: needs a folder (-capture:DIR)", capture.directory, error))
                return false;
            capture.enabled = true;
        }
        else if (startsWith(arg, "-capture-last:", value))
        {
            // A value of "-", which the help gives for the standard output, is stored like any
            // other name.
            if (!takeName(value, "-capture-last: needs a file name (-capture-last:FILE.png)",
                          capture.lastFrameFile, error))
                return false;
            capture.enabled = true;
        }
        else if (startsWith(arg, "-capture-sound:", value))
        {
            if (!takeName(value, "-capture-sound: needs a file name (-capture-sound:FILE.wav)",
                          capture.soundFile, error))
                return false;
            capture.enabled = true;
        }
        else if (startsWith(arg, "-frames:", value))
        {
            // Zero is refused since in the settings it stands for "until the window is closed",
            // which is what leaving the option out gives.
            if (!parseCount(value, 1, 0x7FFFFFFF, capture.frames))
            {
                error = std::string("-frames: takes a number of frames from 1 to 2147483647, not '") + value +
                        "'";
                return false;
            }
            capture.enabled = true;
        }
        else if (startsWith(arg, "-step:", value))
        {
            if (!parseCount(value, 1, MAX_STEP_MILLISECONDS, capture.stepMilliseconds))
            {
                error = std::string("-step: takes milliseconds from 1 to 3600000, not '") + value + "'";
                return false;
            }
            capture.enabled = true;
        }
        else if (startsWith(arg, "-events:", value))
        {
            // Only the name is kept here; capture.events stays as it was. Replayed input needs
            // capture mode, so naming the file turns it on.
            if (!takeName(value, "-events: needs a file name (-events:FILE)", options.eventsFile, error))
                return false;
            capture.enabled = true;
        }
        else if (startsWith(arg, "-scene:", value))
        {
            // Unlike the options above, -scene: and --watch leave capture mode as it is.
            if (!takeName(value, "-scene: needs the name of a scene (-scene:NAME)",
                          options.authoring.startScene, error))
                return false;
        }
        else if (std::strcmp(arg, "--watch") == 0 || startsWith(arg, "--watch=", value) ||
                 startsWith(arg, "-watch:", value))
        {
            // Only the bare "--watch" arrives with a null value, as strcmp matched before any
            // prefix was tried. It takes the next argument, and the ++i keeps the loop from
            // reading that one again as a document. As the last argument it yields "", which
            // takeName refuses just as it does "--watch=".
            if (!value)
                value = i + 1 < argc ? argv[++i] : "";
            if (!takeName(value, "--watch needs a scene description or a document (--watch FILE.json)",
                          options.authoring.watchFile, error))
                return false;
        }
        else if (startsWith(arg, "-wait:", value))
        {
            irr::u32 frame = 0;
            // Zero is allowed here, unlike for -frames:, because frames are numbered from 0. Each
            // -wait: appends, so the list keeps the order of the command line and may hold
            // duplicates.
            if (!parseCount(value, 0, 0x7FFFFFFF, frame))
            {
                error = std::string("-wait: takes a frame number from 0 to 2147483647, not '") + value + "'";
                return false;
            }
            options.authoring.waitFrames.push_back(frame);
            capture.enabled = true;
        }
        else if (arg[0] != '-' && arg[0] != '\0')
        {
            // A stored name is never empty, because empty arguments do not reach this branch, so a
            // non-empty documentFile means that one was already given. An empty argument and a
            // lone "-" end up among the unknown options.
            if (!options.documentFile.empty())
            {
                error = std::string("one document at a time: ") + options.documentFile + " and " + arg;
                return false;
            }
            options.documentFile = arg;
        }
        else
            options.unknownOptions.push_back(arg);
    }
    // Checked after the loop because the two may come in either order on the command line.
    if (!options.authoring.watchFile.empty() && !options.documentFile.empty())
    {
        error = "--watch plays the file it watches: " + options.authoring.watchFile + " and " +
                options.documentFile + " are two";
        return false;
    }
    return true;
}

// Adjacent literals join into one static string, so the caller has nothing to free. Its numbers
// are typed by hand: the 40 ms default repeats SCaptureSettings::stepMilliseconds and the 50 ms
// repeats CLiveReload::POLL_MILLISECONDS.
const char* playerUsage()
{
    return "Usage: ostrilo-player [options] [DOCUMENT.vlkd]\n"
           "Plays the presentation document appended to this program (see vlkd-publish), or the\n"
           "document file DOCUMENT.vlkd in the window its settings ask for.\n"
           "\n"
           "  -debug              show the console of engine and script messages\n"
           "  -windowed           play a fullscreen presentation in a window of its size\n"
           "  -script:FILE        run the Squirrel script FILE instead of the document's script\n"
           "  -scene:NAME         start in the scene NAME instead of the document's start scene\n"
           "  --watch FILE        play the scene description FILE.json (built as vlkd-build\n"
           "                      builds it) or the document FILE.vlkd, and whenever it or a file\n"
           "                      it names changes, build it again and show the new document in\n"
           "                      the same window, in the same scene, with the same camera\n"
           "                      position and the variables kept; a description that does not\n"
           "                      build leaves the old document playing and says why on the\n"
           "                      standard error and the console. Files are looked at every 50 ms,\n"
           "                      in capture mode at the start of every frame.\n"
           "  -help               show this text\n"
           "  -version            show the version\n"
           "\n"
           "Capture mode (any of these options turns it on): time advances by a fixed step per\n"
           "frame, the window needs no focus and never pauses, the user's own keyboard and mouse\n"
           "are ignored and the pointer is a virtual one, so the same document and options give\n"
           "the same frames on every run and every machine with the same driver.\n"
           "  -capture:DIR        write every frame as DIR/frame-NNNNN.png, numbered from 0\n"
           "  -capture-last:FILE  write the last frame to the PNG file FILE (- for the standard output)\n"
           "  -capture-sound:FILE write what the presentation plays to the WAV file FILE\n"
           "                      (16-bit stereo, 48 kHz), exactly one step of sound per\n"
           "                      frame, mixed without a sound device\n"
           "  -frames:N           end after N frames (exit code 0)\n"
           "  -step:MS            advance engine time and the real-time clock by MS milliseconds\n"
           "                      per frame (default 40)\n"
           "  -events:FILE        replay input from FILE, one event per line, frame number first:\n"
           "                        12 key down Up        (key table names: Up, Space, A..Z, 0..9,\n"
           "                        40 key up Up           Enter, Escape, ...; or a code like 065)\n"
           "                        55 mouse move 160 120 (window pixels; the pointer starts at the\n"
           "                                               window's centre)\n"
           "                        56 mouse down left    (left, right, middle; at the pointer)\n"
           "                        57 mouse up left\n"
           "                        58 mouse wheel -1\n"
           "                        80 char a             (one character, typed)\n"
           "                      '#' starts a comment line. Events enter at the start of their\n"
           "                      frame, as window input does.\n"
           "  -wait:FRAME         (a test hook) before frame FRAME, print \"ostrilo-player: waiting\n"
           "                      before frame FRAME\" on the standard output and wait for a line\n"
           "                      on the standard input (or its end); with --watch, files changed\n"
           "                      meanwhile are seen in that frame. May be given more than once.\n"
           "\n"
           "Options it does not know are ignored, and named on the standard error.\n"
           "\n"
           "Exit codes: 0 ok, 1 no window could be opened, the document cannot be read, or a\n"
           "frame or the sound could not be written, 2 bad command line or events file.\n";
}

} // namespace player
