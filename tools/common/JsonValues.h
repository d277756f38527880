#pragma once

#include <irrlicht.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace vlkdtools
{

using Json = nlohmann::ordered_json;

// Turns a value that stands for another (a list element not read yet) into that value, made in
// `storage` when it had to be made; any other value is given back as it is.
using ElementResolver = std::function<const Json&(const Json& value, Json& storage)>;

// Parses a whole JSON text. On failure: nothing, and in `error` the parser's message with the line
// and column of the fault (numbers beyond the double range included).
std::optional<Json> parseJsonText(const std::string& text, std::string& error);
std::optional<Json> parseJsonText(const char* text, std::size_t size, std::string& error);

// How the text form spells the document's values. Every conversion from text returns nothing when
// the value has the wrong shape, so the caller can name the field in its message.

// A float as the shortest decimal that reads back as the same float (0.1, not 0.100000001490116);
// NaN and the infinities, which JSON numbers cannot hold, as the strings "nan", "inf" and "-inf".
Json floatToJson(irr::f32 value);
// Appends the text that formatJson gives for floatToJson(value), made without a JSON value.
void appendFloatText(irr::f32 value, std::string& out);
// The same text written at `out`, which has room for FLOAT_TEXT_ROOM bytes; returns its end.
constexpr size_t FLOAT_TEXT_ROOM = 48;
char* writeFloatText(irr::f32 value, char* out);
// Null for anything but a number or "nan", "inf", "-inf"; a number beyond the float range is not
// taken as infinity.
std::optional<irr::f32> floatFromJson(const Json& value);
bool isBeyondFloatRange(const Json& value);
// The message for a value that did not read as floats: names a number beyond the float range, or
// says "EXPECTED, found VALUE".
std::string describeFloatProblem(const Json& value, const std::string& expected);

// Texts as JSON strings, which must be UTF-8: a document text that is not valid UTF-8 comes from an
// 8-bit code page and is taken as Latin-1.
Json textToJson(const std::string& text);
// Appends the text that formatJson gives for textToJson(text): the quoted, escaped string.
void appendQuotedText(const char* text, size_t size, std::string& out);

// Colours as "#AARRGGBB".
Json colorToJson(irr::video::SColor color);
// The text of colorToJson(color) as formatJson writes it: "#AARRGGBB" with its quotes.
void appendColorText(irr::video::SColor color, std::string& out);
std::optional<irr::video::SColor> colorFromJson(const Json& value);

// Four-character type codes ("vmsh") as text when all four characters are printable, else a number.
Json typeCodeToJson(irr::u32 code);
std::optional<irr::u32> typeCodeFromJson(const Json& value);

// An integer in [low, high].
std::optional<long long> integerFromJson(const Json& value, long long low, long long high);

// A fixed number of floats as an array ([x, y, z]).
Json floatsToJson(const irr::f32* values, int count);
bool floatsFromJson(const Json& value, irr::f32* out, int count);

// Vertex formats as "standard", "twoTextureCoordinates", "tangents".
const char* vertexTypeName(irr::video::E_VERTEX_TYPE type);

std::string base64Encode(const void* data, size_t size);
std::optional<std::string> base64Decode(const std::string& text);

// Indented text with short arrays of plain values ([x, y, z]) kept on one line.
std::string formatJson(const Json& value);
// The same text without the final line break, appended to `out`, for a value whose lines are indented
// by `indent` spaces.
void appendFormattedJson(const Json& value, int indent, std::string& out);

// A short description of a JSON value's kind for messages ("a string", "an array" ...).
const char* describeJsonKind(const Json& value);

} // namespace vlkdtools
