/*
 * Checks the text handling behind scripted input and capture runs: parsing event scripts, looking
 * up keys by name or code, and reading command-line options. The parsers return a bool and report
 * through reference arguments, so the tests check the return value first and then the events,
 * options, line number or message that was filled in. Key names in scripts have the same spelling
 * and codes as in the key table: Left Mouse Button is 1 in both. Error messages are matched by a
 * fragment, which leaves the wording around it free to change.
 */
#include "player/EventScript.h"
#include "player/PlayerOptions.h"
#include "velklib/engine/KeyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace player;
using irr::s32;
using irr::u32;

namespace
{

TEST(EventScript, ReadsEveryKindOfLine)
{
    const std::string text = "# walk forward, look right, click\n"
                             "\n"
                             "0 key down Up\n"
                             "  12\tkey up   Up  \r\n"
                             "12 key down Left Mouse Button\n"
                             "13 key down 0\n"
                             "13 key down 013\n"
                             "14 key up 254\n"
                             "20 mouse move 160 120\n"
                             "21 mouse down right\n"
                             "22 mouse up middle\n"
                             "23 mouse wheel -3\n"
                             "24 char a\n"
                             "24 char  \n"
                             "25 char \xC3\xA9";
    std::vector<SScriptedEvent> events;
    u32 line = 0;
    std::string error;
    ASSERT_TRUE(parseEventScript(text, events, line, error)) << line << ": " << error;
    // Ends the test on a wrong count, because the checks below index up to events[12].
    ASSERT_EQ(events.size(), 13u);

    struct Expected
    {
        u32 frame;
        EScriptedInput input;
        s32 key;
        u32 line;
    };
    // A single digit is a key name, so "0" means the digit key with code 48, while "013" is read
    // as the decimal code 13. Two events may share a frame, as those at 12 and at 13 do.
    const Expected keys[] = {{0, EScriptedInput::KEY_DOWN, 38, 3},  {12, EScriptedInput::KEY_UP, 38, 4},
                             {12, EScriptedInput::KEY_DOWN, 1, 5},  {13, EScriptedInput::KEY_DOWN, 48, 6},
                             {13, EScriptedInput::KEY_DOWN, 13, 7}, {14, EScriptedInput::KEY_UP, 254, 8}};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(events[i].frame, keys[i].frame) << i;
        EXPECT_EQ(events[i].input, keys[i].input) << i;
        EXPECT_EQ(events[i].key, keys[i].key) << i;
        EXPECT_EQ(events[i].line, keys[i].line) << i;
    }
    EXPECT_EQ(events[6].input, EScriptedInput::MOUSE_MOVE);
    EXPECT_EQ(events[6].x, 160);
    EXPECT_EQ(events[6].y, 120);
    EXPECT_EQ(events[7].input, EScriptedInput::MOUSE_DOWN);
    EXPECT_EQ(events[7].button, EScriptedButton::RIGHT);
    EXPECT_EQ(events[8].input, EScriptedInput::MOUSE_UP);
    EXPECT_EQ(events[8].button, EScriptedButton::MIDDLE);
    EXPECT_EQ(events[9].input, EScriptedInput::MOUSE_WHEEL);
    EXPECT_EQ(events[9].wheel, -3);
    EXPECT_EQ(events[10].input, EScriptedInput::CHARACTER);
    EXPECT_EQ(events[10].character, L'a');
    // This line has two spaces after "char": the first separates, the second is the character
    // itself. Trailing blanks therefore cannot be cut off before the kind of event is known.
    EXPECT_EQ(events[11].character, L' ');
    // The two UTF-8 bytes C3 A9 make one character: (0x03 << 6) | 0x29 = 0xE9.
    EXPECT_EQ(events[12].character, static_cast<wchar_t>(0xE9));
}

TEST(EventScript, BadLinesNameTheirLineAndWhatIsWrong)
{
    struct Case
    {
        const char* text;
        u32 line;
        const char* message;
    };
    // Many rows sit just outside what is accepted. 2147483648 is one more than an s32 can hold,
    // and the 20-digit number overflows even 64 bits. Names are case-sensitive, so "up" and "Left"
    // fail. The byte rows are a cut-off UTF-8 sequence, an overlong form of "/" and an encoded
    // surrogate. In the last row the frames run backwards, and the message names both frames and
    // the earlier line.
    const Case cases[] = {
        {"x key down Up", 1, "frame number"},
        {"-1 key down Up", 1, "frame number"},
        {"2147483648 key down Up", 1, "frame number"},
        {"99999999999999999999 key down Up", 1, "frame number"},
        {"1 key down Up\n\n1 key press Up", 3, "'down' or 'up'"},
        {"1 key down up", 1, "unknown key 'up'"},
        {"1 key down", 1, "key name or code is missing"},
        {"1 key down 255", 1, "unknown key '255'"},
        {"1 key down 00", 1, "unknown key '00'"},
        {"1 key down F1", 1, "unknown key 'F1'"},
        {"1 mouse move 10", 1, "two window pixel"},
        {"1 mouse move 10 -1", 1, "two window pixel"},
        {"1 mouse move 10 65536", 1, "two window pixel"},
        {"1 mouse move 10 20 30", 1, "unexpected '30'"},
        {"1 mouse down", 1, "unknown mouse button ''"},
        {"1 mouse down Left", 1, "unknown mouse button 'Left'"},
        {"1 mouse click left", 1, "'move', 'down', 'up' or 'wheel'"},
        {"1 mouse wheel 0", 1, "not 0"},
        {"1 mouse wheel 1001", 1, "-1000 to 1000"},
        {"1 char", 1, "exactly one character"},
        {"1 char ab", 1, "exactly one character"},
        {"1 char \xC3", 1, "exactly one character"},
        {"1 char \xC0\xAF", 1, "exactly one character"},
        {"1 char \xED\xA0\x80", 1, "exactly one character"},
        {"1 joystick up", 1, "unknown event 'joystick'"},
        {"5 key down A\n4 key up A", 2, "frame 4 comes after frame 5 of line 1"},
    };
    for (const Case& c : cases)
    {
        std::vector<SScriptedEvent> events;
        u32 line = 0;
        std::string error;
        const std::string text = c.text;
        EXPECT_FALSE(parseEventScript(text, events, line, error)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(EventScript, ZeroBytesInsideALineAreRefused)
{
    // The length is given because a plain literal would end at the zero byte, leaving "1 key up
    // A", a valid line. Each of the two lines is 13 bytes with its newline, which makes 26.
    const std::string text("1 key down A\n1 key up A\0B\n", 26);
    std::vector<SScriptedEvent> events;
    u32 line = 0;
    std::string error;
    EXPECT_FALSE(parseEventScript(text, events, line, error));
    EXPECT_EQ(line, 2u);
}

TEST(EventScript, FileErrorsNameTheFileAndLine)
{
    std::vector<SScriptedEvent> events;
    std::string error;
    EXPECT_FALSE(loadEventScript("/nonexistent/events.txt", events, error));
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the path.
    EXPECT_EQ(error.rfind("/nonexistent/events.txt: cannot open", 0), 0u) << error;
}

TEST(KeyTable, NamesAndCodesBothWays)
{
    EXPECT_EQ(velk::keyCodeFromName("Left Mouse Button"), 1);
    EXPECT_EQ(velk::keyCodeFromName("Space"), 32);
    EXPECT_EQ(velk::keyCodeFromName("Z"), 90);
    EXPECT_EQ(velk::keyCodeFromName("9"), 57);
    // Lookup by name is case-sensitive and answers -1 for a name it does not know or for null;
    // lookup by code answers nullptr.
    EXPECT_EQ(velk::keyCodeFromName("space"), -1);
    EXPECT_EQ(velk::keyCodeFromName(nullptr), -1);
    EXPECT_STREQ(velk::keyNameFromCode(46), "Delete");
    EXPECT_EQ(velk::keyNameFromCode(255), nullptr);
    // Every entry is found again by its own name and its own code: no name or code appears twice.
    for (u32 i = 0; i < velk::KEY_TABLE_SIZE; ++i)
    {
        const velk::SKeyName& key = velk::getKeyTable()[i];
        EXPECT_EQ(velk::keyCodeFromName(key.name), key.code) << key.name;
        EXPECT_STREQ(velk::keyNameFromCode(key.code), key.name) << key.name;
    }
}

TEST(PlayerOptions, CaptureOptionsAndTheirValues)
{
    struct Case
    {
        std::vector<const char*> args;
        bool ok;
        const char* message;
    };
    // Unknown options and other spellings, such as "-Debug", do not make parsing fail. Numbers
    // must fill the whole value, so "12x" is refused just like an empty one.
    const Case cases[] = {
        {{"-debug", "-windowed", "-script:a.nut"}, true, ""},
        {{"-Debug", "-unknown", "--windowed"}, true, ""},
        {{"-capture:out", "-frames:25", "-step:20"}, true, ""},
        {{"-frames:0"}, false, "-frames: takes"},
        {{"-frames:12x"}, false, "-frames: takes"},
        {{"-frames:99999999999"}, false, "-frames: takes"},
        {{"-step:0"}, false, "-step: takes"},
        {{"-step:3600001"}, false, "-step: takes"},
        {{"-step:"}, false, "-step: takes"},
        {{"-capture:"}, false, "-capture: needs a folder"},
        {{"-capture-last:"}, false, "-capture-last: needs a file"},
        {{"-capture-sound:"}, false, "-capture-sound: needs a file"},
        {{"-events:"}, false, "-events: needs a file"},
    };
    for (const Case& c : cases)
    {
        // Entry 0 is the program name, as in main, so the options under test start at index 1.
        std::vector<const char*> argv = {"ostrilo-player"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SPlayerOptions options;
        std::string error;
        EXPECT_EQ(parsePlayerOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.ok)
            << c.args[0];
        // An empty fragment is found in any string, so for the rows that succeed only the return
        // value counts.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << " -> " << error;
    }

    // "-capture:" is left out, yet capture must be on afterwards. An empty "-script:" is accepted
    // and leaves the name empty, unlike the empty file options above.
    const char* argv[] = {"p",
                          "-debug",
                          "-capture-last:last.png",
                          "-step:25",
                          "-events:in.txt",
                          "-script:",
                          "-capture-sound:a.wav"};
    SPlayerOptions options;
    std::string error;
    ASSERT_TRUE(parsePlayerOptions(7, argv, options, error));
    EXPECT_EQ(options.capture.soundFile, "a.wav");
    EXPECT_TRUE(options.debug);
    EXPECT_FALSE(options.windowed);
    EXPECT_TRUE(options.capture.enabled);
    EXPECT_EQ(options.capture.lastFrameFile, "last.png");
    EXPECT_EQ(options.capture.stepMilliseconds, 25u);
    EXPECT_EQ(options.capture.frames, 0u);
    EXPECT_EQ(options.eventsFile, "in.txt");
    EXPECT_EQ(options.scriptFile, "");

    const char* plain[] = {"p", "-windowed"};
    SPlayerOptions none;
    ASSERT_TRUE(parsePlayerOptions(2, plain, none, error));
    EXPECT_FALSE(none.capture.enabled);
    EXPECT_EQ(none.capture.soundFile, "");
    // Without "-step:" the step stays at its default of 40 milliseconds.
    EXPECT_EQ(none.capture.stepMilliseconds, 40u);
}

} // namespace
