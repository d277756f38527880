/*
 * Turns the text of an input script into a list of checked events whose frames never decrease.
 * Control runs from loadEventScript, which reads the file, to parseEventScript, which cuts it into
 * lines, to parseLine, which takes a line apart word by word with a position that moves along it.
 * Parsing stops at the first error, and the message grows on the way back: the helpers say what is
 * wrong, parseEventScript supplies the line number and loadEventScript puts the file name and that
 * number in front. The events are plain values and no state is kept between calls.
 */
#include "player/EventScript.h"

#include "platform/FileReadFile.h"
#include "platform/Platform.h"
#include "velklib/engine/KeyTable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace player
{
namespace
{
constexpr irr::u32 MAX_FRAME = 0x7FFFFFFF;
constexpr irr::s32 MAX_PIXEL = 0xFFFF;
// 254, the upper end that the message in parseKey names.
constexpr irr::s32 MAX_KEY_CODE = 0xFE;
constexpr irr::s32 MAX_WHEEL = 1000;

// Takes digits with an optional leading minus and nothing else: "+5", "1.5" and a lone "-" are
// refused. Both bounds are inclusive. `value` may have been written even when the result is false.
bool parseInteger(const std::string& word, long long low, long long high, long long& value)
{
    // Twelve characters are at most 999999999999, which fits a long long, so strtoll cannot
    // overflow below.
    if (word.empty() || word.size() > 12)
        return false;
    size_t start = word[0] == '-' ? 1 : 0;
    if (start == word.size())
        return false;
    for (size_t i = start; i < word.size(); ++i)
    {
        if (word[i] < '0' || word[i] > '9')
            return false;
    }
    value = std::strtoll(word.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Decodes exactly one UTF-8 character; false for anything else (several characters, bad bytes).
bool decodeOneCharacter(const std::string& text, wchar_t& character)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n == 0)
        return false;
    unsigned int value;
    size_t length;
    // The lead byte gives the length and the top bits of the value, and each following byte adds
    // six bits. The bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if (p[0] < 0x80)
    {
        value = p[0];
        length = 1;
    }
    else if ((p[0] & 0xE0) == 0xC0)
    {
        value = p[0] & 0x1F;
        length = 2;
    }
    else if ((p[0] & 0xF0) == 0xE0)
    {
        value = p[0] & 0x0F;
        length = 3;
    }
    else if ((p[0] & 0xF8) == 0xF0)
    {
        value = p[0] & 0x07;
        length = 4;
    }
    else
        return false;
    // Refuses both a cut character and further text after a whole one, and keeps the loop below
    // inside the string.
    if (n != length)
        return false;
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Indexed by length: the least value that needs that many bytes. C1 81 decodes to 0x41, below
    // 0x80, so this overlong form is refused. Surrogates, values above 0x10FFFF and zero are
    // refused too.
    static const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || value == 0)
        return false;
    character = static_cast<wchar_t>(value);
    return true;
}

// Splits off the next word (runs of spaces and tabs separate words).
std::string nextWord(const std::string& line, size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
        ++pos;
    // `pos` is left on the separator after the word, not past it; the 'char' event depends on
    // that. At the end of the line the word is empty.
    return line.substr(start, pos - start);
}

// `pos` is a copy, so the caller's position does not move. Only the ends are trimmed, and blanks
// inside the text stay.
std::string restOfLine(const std::string& line, size_t pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    size_t end = line.size();
    while (end > pos && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.substr(pos, end - pos);
}

// A name of the key table comes before a number.
bool parseKey(const std::string& name, irr::s32& code, std::string& error)
{
    const irr::s32 named = velk::keyCodeFromName(name.c_str());
    if (named >= 0)
    {
        code = named;
        return true;
    }
    long long value = 0;
    // A single digit is not taken as a code: "5" can only be a name, while "05" is code 5.
    if (name.size() >= 2 && parseInteger(name, 1, MAX_KEY_CODE, value))
    {
        code = static_cast<irr::s32>(value);
        return true;
    }
    error = name.empty() ? "a key name or code is missing"
                         : "unknown key '" + name + "' (a name of the key table, or a code from 01 to 254)";
    return false;
}

// The words must be in lower case; on failure `button` keeps its value.
bool parseButton(const std::string& word, EScriptedButton& button, std::string& error)
{
    if (word == "left")
        button = EScriptedButton::LEFT;
    else if (word == "right")
        button = EScriptedButton::RIGHT;
    else if (word == "middle")
        button = EScriptedButton::MIDDLE;
    else
    {
        error = "unknown mouse button '" + word + "' (left, right or middle)";
        return false;
    }
    return true;
}

// Sets the frame and the fields that belong to the kind of event; the others keep the defaults of
// SScriptedEvent.
bool parseLine(const std::string& line, SScriptedEvent& event, std::string& error)
{
    size_t pos = 0;
    const std::string frameWord = nextWord(line, pos);
    long long frame = 0;
    // The minus test is for "-0", which parses to 0 and would pass the range. It runs only after a
    // successful parse, so the word has a first character.
    if (!parseInteger(frameWord, 0, MAX_FRAME, frame) || frameWord[0] == '-')
    {
        error = "a line starts with its frame number (0 to 2147483647), not '" + frameWord + "'";
        return false;
    }
    event.frame = static_cast<irr::u32>(frame);

    const std::string device = nextWord(line, pos);
    if (device == "char")
    {
        // The character is everything after one separating space, so that a space can be typed.
        const std::string text = pos < line.size() ? line.substr(pos + 1) : std::string();
        if (!decodeOneCharacter(text, event.character))
        {
            error = "'char' takes exactly one character";
            return false;
        }
        event.input = EScriptedInput::CHARACTER;
        return true;
    }

    const std::string action = nextWord(line, pos);
    if (device == "key")
    {
        if (action == "down")
            event.input = EScriptedInput::KEY_DOWN;
        else if (action == "up")
            event.input = EScriptedInput::KEY_UP;
        else
        {
            error = "'key' is followed by 'down' or 'up', not '" + action + "'";
            return false;
        }
        // The key takes all the rest of the line, so a surplus word becomes part of the name and
        // is reported as an unknown key.
        return parseKey(restOfLine(line, pos), event.key, error);
    }
    if (device != "mouse")
    {
        error = "unknown event '" + device + "' (key, mouse or char)";
        return false;
    }

    bool ok = true;
    if (action == "move")
    {
        event.input = EScriptedInput::MOUSE_MOVE;
        long long x = 0, y = 0;
        const std::string xWord = nextWord(line, pos);
        const std::string yWord = nextWord(line, pos);
        if (!parseInteger(xWord, 0, MAX_PIXEL, x) || !parseInteger(yWord, 0, MAX_PIXEL, y))
        {
            error = "'mouse move' takes two window pixel coordinates from 0 to 65535";
            return false;
        }
        event.x = static_cast<irr::s32>(x);
        event.y = static_cast<irr::s32>(y);
    }
    else if (action == "down" || action == "up")
    {
        event.input = action == "down" ? EScriptedInput::MOUSE_DOWN : EScriptedInput::MOUSE_UP;
        // The result is kept and not returned at once, so that a good button still gets the check
        // for surplus words; a bad one skips it and keeps its own message.
        ok = parseButton(nextWord(line, pos), event.button, error);
    }
    else if (action == "wheel")
    {
        event.input = EScriptedInput::MOUSE_WHEEL;
        long long steps = 0;
        if (!parseInteger(nextWord(line, pos), -MAX_WHEEL, MAX_WHEEL, steps) || steps == 0)
        {
            error = "'mouse wheel' takes a number of steps from -1000 to 1000, not 0";
            return false;
        }
        event.wheel = static_cast<irr::s32>(steps);
    }
    else
    {
        error = "'mouse' is followed by 'move', 'down', 'up' or 'wheel', not '" + action + "'";
        return false;
    }
    if (ok && !restOfLine(line, pos).empty())
    {
        error = "unexpected '" + restOfLine(line, pos) + "' at the end of the line";
        return false;
    }
    return ok;
}
} // namespace

// On failure `events` still holds the events before the bad line, so callers must go by the
// result. An empty text is a valid script without events.
bool parseEventScript(const std::string& text, std::vector<SScriptedEvent>& events, irr::u32& errorLine,
                      std::string& error)
{
    events.clear();
    irr::u32 lineNumber = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;
        ++lineNumber;
        // Accepts files with CR LF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The key lookup takes a C string, which would end at a zero byte and ignore what follows
        // it.
        if (line.find('\0') != std::string::npos)
        {
            errorLine = lineNumber;
            error = "the line holds a zero byte";
            return false;
        }
        // Blanks may stand before the '#'. Only the first character counts, so "80 char #" is
        // still an event.
        if (restOfLine(line, 0).empty() || restOfLine(line, 0)[0] == '#')
            continue;

        SScriptedEvent event;
        event.line = lineNumber;
        if (!parseLine(line, event, error))
        {
            errorLine = lineNumber;
            return false;
        }
        // Equal frames are allowed, and such events keep the order of their lines.
        if (!events.empty() && event.frame < events.back().frame)
        {
            errorLine = lineNumber;
            error = "frame " + std::to_string(event.frame) + " comes after frame " +
                    std::to_string(events.back().frame) + " of line " + std::to_string(events.back().line) +
                    " (frames must not go back)";
            return false;
        }
        events.push_back(event);
    }
    return true;
}

bool loadEventScript(const std::string& fileName, std::vector<SScriptedEvent>& events, std::string& error)
{
    std::string text;
    if (!platform::readWholeFile(fileName, text))
    {
        error = fileName + ": cannot open: " + platform::lastErrorText();
        return false;
    }
    irr::u32 line = 0;
    std::string message;
    if (!parseEventScript(text, events, line, message))
    {
        error = fileName + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    return true;
}

} // namespace player
