/*
 * Converts floats, colours, type codes, strings and binary data to JSON values or text, and reads
 * most of them back, giving nothing for input that does not fit. The append functions and
 * writeFloatText skip the Json value for speed of writing but must give the characters that
 * formatting such a value would give, so a change to floatToJson or colorToJson has to be made in
 * their text counterparts too. formatInto is the recursive core of the two formatting functions,
 * and strings pass through appendQuoted there. The functions share no state and can be called in
 * any order.
 */
#include "tools/common/JsonValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiCase.h"

namespace vlkdtools
{
namespace
{

// The NaN that arithmetic makes and "nan" stands for.
constexpr irr::u32 QUIET_NAN_BITS = 0x7fc00000u;

// Copies the bits instead of converting the number, so sign and payload of the NaN stay as given.
irr::f32 nanFromBits(irr::u32 bits)
{
    irr::f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The engine of Json::parse, keeping the first error instead of throwing it, with where it happened.
class CPositionedParser : public nlohmann::detail::json_sax_dom_parser<Json>
{
public:
    // The `false` tells the base class not to throw; sax_parse then returns false after an error.
    explicit CPositionedParser(Json& root) : json_sax_dom_parser(root, false) {}

    // Hides the base class's function of the same name. That works without a virtual call because
    // sax_parse is a template on the parser's own type, so it must be given a CPositionedParser
    // pointer, not one to the base.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& ex)
    {
        if (message.empty())
        {
            message = ex.what();
            // The position is just past the token; the message points at its start.
            offset = position >= lastToken.size() ? position - lastToken.size() : 0;
        }
        return json_sax_dom_parser::parse_error(position, lastToken, ex);
    }

    std::string message;
    std::size_t offset = 0;
};

} // namespace

// The text needs no terminating zero, as only `size` bytes are read. `error` is set only when
// nothing is returned.
std::optional<Json> parseJsonText(const char* text, std::size_t size, std::string& error)
{
    Json root;
    CPositionedParser parser(root);
    if (Json::sax_parse(text, text + size, &parser) && parser.message.empty())
        return root;
    error = parser.message.empty() ? std::string("the text ends too early") : parser.message;
    // Syntax errors name their line and column themselves; other errors (a number beyond the range
    // of a double) are placed here.
    if (error.find(" at line ") == std::string::npos)
    {
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < parser.offset && i < size; ++i)
        {
            if (text[i] == '\n')
            {
                ++line;
                column = 1;
            }
            else
                ++column;
        }
        error += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }
    return std::nullopt;
}

std::optional<Json> parseJsonText(const std::string& text, std::string& error)
{
    return parseJsonText(text.data(), text.size(), error);
}

// The inverse of floatFromJson. Infinities and NaNs become strings, because JSON has no numbers
// for them.
Json floatToJson(irr::f32 value)
{
    if (std::isnan(value))
    {
        // The usual NaN is "nan"; any other keeps its bits (sign and payload), which JSON numbers
        // cannot hold: "nan(0x7fa00001)".
        irr::u32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == QUIET_NAN_BITS)
            return "nan";
        char text[24];
        std::snprintf(text, sizeof text, "nan(0x%08x)", static_cast<unsigned>(bits));
        return text;
    }
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[32];
    // Goes through the float's shortest text so that the double prints as short as the float: 0.1f
    // becomes 0.1, while a direct conversion would give 0.10000000149011612. Reading the result
    // back and rounding to float gives the same float.
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

// Writes the text of floatToJson(value) without building a Json for finite values. `out` must have
// FLOAT_TEXT_ROOM characters; no terminating zero is written, and the return value points just
// past the text.
char* writeFloatText(irr::f32 value, char* out)
{
    if (!std::isfinite(value))
    {
        const Json json = floatToJson(value);
        const std::string& text = json.get_ref<const std::string&>();
        *out++ = '"';
        out = std::copy(text.begin(), text.end(), out);
        *out++ = '"';
        return out;
    }
    const irr::f32 magnitude = std::fabs(value);
    // Whole numbers below 2^24 are exact, and so is their shortest text: "-3.0".
    if (magnitude < 16777216.0f && magnitude == static_cast<irr::f32>(static_cast<irr::u32>(magnitude)))
    {
        // signbit rather than a comparison with 0, because -0.0f is not less than 0 but has to be
        // written as "-0.0".
        if (std::signbit(value))
            *out++ = '-';
        out = std::to_chars(out, out + 16, static_cast<irr::u32>(magnitude)).ptr;
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    // The double that floatToJson makes: the float's shortest text read back as a double. Below 2^24
    // that text is the float's shortest digits, and for digits times a power of ten up to 10^22 one
    // multiplication or division gives the double nearest the text (both operands are exact), as
    // reading the text does.
    double exact = 0;
    char text[32];
    if (magnitude < 16777216.0f)
    {
        // The scientific form gives one digit, perhaps a point and more digits, then the exponent:
        // 0.15625f is "1.5625e-01".
        const std::to_chars_result result =
            std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
        *result.ptr = '\0';
        const char* p = text;
        const bool negative = *p == '-';
        p += negative ? 1 : 0;
        irr::u64 digits = 0;
        int count = 0;
        for (; *p != 'e'; ++p)
        {
            if (*p != '.')
            {
                digits = digits * 10 + static_cast<irr::u64>(*p - '0');
                ++count;
            }
        }
        int exponent = 0;
        // from_chars does not accept a plus sign, so it is stepped over; a minus sign is left for
        // it to read.
        std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
        // Moves the decimal point behind the last digit. For "1.5625e-01" there are 5 digits, so
        // the exponent becomes -1 - 4 = -5 and the value is 15625 / 1e5 = 0.15625.
        exponent -= count - 1;
        static const double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        // Outside this range the power of ten is not exact in a double, so tiny values such as
        // 1e-30f take the slower strtod.
        if (exponent >= -22 && exponent <= 22)
        {
            exact = exponent >= 0 ? static_cast<double>(digits) * POWERS[exponent]
                                  : static_cast<double>(digits) / POWERS[-exponent];
            exact = negative ? -exact : exact;
        }
        else
            exact = std::strtod(text, nullptr);
    }
    else
    {
        // Uses the same plain form as floatToJson, which can hold more digits than the scientific
        // one: the float 123456792 is written in full here, while its shortest scientific digits
        // would read back as 123456790.
        const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
        *result.ptr = '\0';
        exact = std::strtod(text, nullptr);
    }
    // Written as the JSON library writes a double.
    return nlohmann::detail::to_chars(out, out + FLOAT_TEXT_ROOM, exact);
}

void appendFloatText(irr::f32 value, std::string& out)
{
    char text[FLOAT_TEXT_ROOM];
    out.append(text, writeFloatText(value, text));
}

// Only floating-point values need the test, since a JSON integer has at most 64 bits and stays far
// below the limit. The limit itself counts as beyond, because a tie rounds to the even neighbour,
// which is infinity here.
bool isBeyondFloatRange(const Json& value)
{
    // Halfway between the largest float and the next power of two: from there on a number
    // rounds to infinity.
    return value.is_number_float() && std::fabs(value.get<double>()) >= 0x1.ffffffp127;
}

// Accepts integers as well as fractions, and the strings that floatToJson writes. Other strings
// and kinds give nothing, and so does a number too large for a float, instead of turning silently
// into infinity.
std::optional<irr::f32> floatFromJson(const Json& value)
{
    if (value.is_number())
    {
        if (isBeyondFloatRange(value))
            return std::nullopt;
        return static_cast<irr::f32>(value.get<double>());
    }
    if (value.is_string())
    {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "nan")
            return nanFromBits(QUIET_NAN_BITS);
        // The length is fixed: 6 characters of "nan(0x", 8 hex digits at 6 to 13, and the bracket,
        // 15 in all. Shorter or longer bit patterns are refused.
        if (text.size() == 15 && text.compare(0, 6, "nan(0x") == 0 && text.back() == ')')
        {
            irr::u32 bits = 0;
            for (size_t i = 6; i < 14; ++i)
            {
                const char c = platform::asciiToLower(text[i]);
                const int digit = (c >= '0' && c <= '9')   ? c - '0'
                                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                           : -1;
                if (digit < 0)
                    return std::nullopt;
                bits = bits << 4 | static_cast<irr::u32>(digit);
            }
            // Only the bits of a NaN: all exponent bits set and a payload that is not zero.
            if ((bits & 0x7f800000u) != 0x7f800000u || (bits & 0x007fffffu) == 0)
                return std::nullopt;
            return nanFromBits(bits);
        }
        if (text == "inf")
            return HUGE_VALF;
        if (text == "-inf")
            return -HUGE_VALF;
    }
    return std::nullopt;
}

namespace
{
// Takes the length and the first bits from the lead byte, then six bits from each byte that
// follows. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. Empty text counts as UTF-8.
bool isUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned int code = 0;
        if (c < 0x80)
            length = 1, code = c;
        else if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07;
        else
            return false;
        // Must come before the loop below, which would otherwise read past a sequence cut off at
        // the end of the text.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static const unsigned int SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 shows why the smallest value matters: it decodes to 0, which fits in one byte, so
        // as a two-byte form (at least 0x80) it is refused.
        if (code < SMALLEST[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}
} // namespace

// JSON strings must be UTF-8, and the library's dump() throws on other bytes. Text that is not
// UTF-8 is therefore read as Latin-1, each byte being the code point of the same number. The
// result does not show whether this happened.
Json textToJson(const std::string& text)
{
    if (isUtf8(text))
        return text;
    std::string converted;
    for (const char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            converted += c;
        else
        {
            // Two bytes are enough for code points 0x80 to 0xFF: 0xE9 becomes 0xC0 | 3 = C3 and
            // 0x80 | 0x29 = A9.
            converted += static_cast<char>(0xC0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return converted;
}

// Gives the same text as colorToJson with the quotes included: 2 quotes, "#" and 8 digits make the
// 11 characters.
void appendColorText(irr::video::SColor color, std::string& out)
{
    static const char HEX[] = "0123456789ABCDEF";
    char text[11] = {'"', '#'};
    // Takes four bits at a time from the top, with shifts 28, 24, down to 0, so the alpha byte
    // comes first.
    for (int i = 0; i < 8; ++i)
        text[2 + i] = HEX[(color.color >> (28 - 4 * i)) & 0xF];
    text[10] = '"';
    out.append(text, sizeof text);
}

Json colorToJson(irr::video::SColor color)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", color.color);
    return text;
}

// Reads "#" and exactly 8 hex digits, upper or lower case. Shorter forms without alpha are
// refused.
std::optional<irr::video::SColor> colorFromJson(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 9 || text[0] != '#')
        return std::nullopt;
    irr::u32 bits = 0;
    const std::from_chars_result result =
        std::from_chars(text.data() + 1, text.data() + text.size(), bits, 16);
    // from_chars stops at the first character that is no hex digit without reporting an error, so
    // the end must be compared too; otherwise "#12G45678" would be read as 0x12.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return irr::video::SColor(bits);
}

// The lowest byte is the first character: 0x64636261 becomes "abcd".
Json typeCodeToJson(irr::u32 code)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // A space, control character or byte above 0x7E makes the whole code a number, so code 1
        // is written as 1. typeCodeFromJson reads both forms back to the same code.
        if (c < 0x21 || c > 0x7E)
            return code;
        text += c;
    }
    return text;
}

std::optional<irr::u32> typeCodeFromJson(const Json& value)
{
    if (value.is_string())
    {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() != 4)
            return std::nullopt;
        irr::u32 code = 0;
        // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended
        // over the higher bytes.
        for (int i = 0; i < 4; ++i)
            code |= static_cast<irr::u32>(static_cast<unsigned char>(text[i])) << (8 * i);
        return code;
    }
    if (const std::optional<long long> number = integerFromJson(value, 0, 0xFFFFFFFFll))
        return static_cast<irr::u32>(*number);
    return std::nullopt;
}

// Accepts whole numbers written as floats too (2.0 gives 2, 2.5 gives nothing). Both bounds are
// inclusive, and `high` must be less than the largest long long because high + 1 is computed
// below.
std::optional<long long> integerFromJson(const Json& value, long long low, long long high)
{
    long long number = 0;
    // An unsigned value above the long long range would turn negative when converted and might
    // then pass the range test; high + 1 makes it fail for certain.
    if (value.is_number_integer())
        number = value.is_number_unsigned() && value.get<unsigned long long>() > 0x7FFFFFFFFFFFFFFFull
                     ? high + 1
                     : value.get<long long>();
    else if (value.is_number_float())
    {
        const double d = value.get<double>();
        // The first test also refuses NaN, which equals nothing. The limits lie just inside the
        // range of long long (about 9.22e18), so the cast below is defined, and they refuse
        // infinities.
        if (!(d == std::floor(d)) || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        number = static_cast<long long>(d);
    }
    else
        return std::nullopt;
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

Json floatsToJson(const irr::f32* values, int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(floatToJson(values[i]));
    return array;
}

namespace
{
// The first number beyond the float range in `value` and the arrays and objects it holds (two
// levels deep, as in a box).
const Json* findBeyondFloatRange(const Json& value, int depth = 0)
{
    if (isBeyondFloatRange(value))
        return &value;
    if (depth < 2 && value.is_structured())
    {
        for (const Json& item : value)
        {
            if (const Json* beyond = findBeyondFloatRange(item, depth + 1))
                return beyond;
        }
    }
    return nullptr;
}
} // namespace

// Words the message for a value that the caller could not read. A number out of range goes first,
// since "expected a number, found 1e+40" would not explain what is wrong.
std::string describeFloatProblem(const Json& value, const std::string& expected)
{
    if (const Json* beyond = findBeyondFloatRange(value))
        return beyond->dump() + " is beyond the range of a 32-bit float (at most 3.4028235e38; \"inf\" and " +
               "\"-inf\" stand for the infinities)";
    return expected + ", found " + value.dump();
}

// The array must have exactly `count` elements, and `count` may be at most 16, the size of the
// local buffer. `out` is written only after every element has been read, so it is unchanged on
// failure.
bool floatsFromJson(const Json& value, irr::f32* out, int count)
{
    if (!value.is_array() || value.size() != static_cast<size_t>(count))
        return false;
    irr::f32 parsed[16];
    for (int i = 0; i < count; ++i)
    {
        const std::optional<irr::f32> f = floatFromJson(value[static_cast<size_t>(i)]);
        if (!f)
            return false;
        parsed[i] = *f;
    }
    std::copy(parsed, parsed + count, out);
    return true;
}

const char* vertexTypeName(irr::video::E_VERTEX_TYPE type)
{
    switch (type)
    {
    case irr::video::EVT_2TCOORDS:
        return "twoTextureCoordinates";
    case irr::video::EVT_TANGENTS:
        return "tangents";
    // Covers the standard type and any value not listed above.
    default:
        return "standard";
    }
}

namespace
{
const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet, "=" included; base64Decode handles padding before
// it calls this.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

// Every started group of 3 bytes gives 4 characters, missing bytes counting as 0 and shown as "=".
// The single byte 0x4D makes the triple 0x4D0000, whose top six-bit values are 19 and 16: "TQ==".
std::string base64Encode(const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3)
    {
        const unsigned int b0 = bytes[i];
        const unsigned int b1 = i + 1 < size ? bytes[i + 1] : 0;
        const unsigned int b2 = i + 2 < size ? bytes[i + 2] : 0;
        const unsigned int triple = (b0 << 16) | (b1 << 8) | b2;
        text += BASE64[(triple >> 18) & 63];
        text += BASE64[(triple >> 12) & 63];
        text += i + 1 < size ? BASE64[(triple >> 6) & 63] : '=';
        text += i + 2 < size ? BASE64[triple & 63] : '=';
    }
    return text;
}

// Strict: line breaks, spaces and missing padding are refused. Empty text is valid and gives an
// empty string, which is different from nothing.
std::optional<std::string> base64Decode(const std::string& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4)
    {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k)
        {
            const char c = text[i + k];
            // Padding may only end the last group.
            if (c == '=' && i + 4 == text.size() && k >= 2)
            {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Once padding has begun, only padding may follow: "AB=C" is refused here.
            if (padding > 0)
                return std::nullopt;
            v[k] = base64Value(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        const unsigned int triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // The padding tells how many bytes are real: "TQ==" has two, so only the top byte, 0x4D,
        // is kept.
        bytes += static_cast<char>((triple >> 16) & 0xFF);
        if (padding < 2)
            bytes += static_cast<char>((triple >> 8) & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(triple & 0xFF);
    }
    return bytes;
}

namespace
{
// A string as JSON text. Plain printable ASCII is copied as it is; anything else goes through the
// JSON library, which escapes it.
void appendQuoted(const std::string& text, std::string& out)
{
    for (const char c : text)
    {
        if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x7f)
        {
            // dump() throws when the text is not UTF-8, so callers must have passed foreign text
            // through textToJson first.
            out += Json(text).dump();
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

// Writes from the current end of `out` without indenting the first line; `indent` is that of the
// line the value begins on, and the closing bracket returns to it. Empty objects and arrays skip
// both blocks and come from dump() as {} and [].
void formatInto(const Json& value, int indent, std::string& out)
{
    if (value.is_object() && !value.empty())
    {
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            out += first ? "" : ",\n";
            first = false;
            out.append(static_cast<size_t>(indent + 2), ' ');
            appendQuoted(it.key(), out);
            out += ": ";
            formatInto(it.value(), indent + 2, out);
        }
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
        out += '}';
        return;
    }
    if (value.is_array() && !value.empty())
    {
        // An array without arrays or objects in it stays on one line, as [1.0, 2.0, 3.0]. An empty
        // array inside counts as structured too, so [[]] is spread over lines.
        bool plain = true;
        for (const Json& item : value)
            plain = plain && !item.is_structured();
        out += plain ? "[" : "[\n";
        bool first = true;
        for (const Json& item : value)
        {
            out += first ? "" : (plain ? ", " : ",\n");
            first = false;
            if (!plain)
                out.append(static_cast<size_t>(indent + 2), ' ');
            formatInto(item, indent + 2, out);
        }
        if (plain)
            out += ']';
        else
        {
            out += '\n';
            out.append(static_cast<size_t>(indent), ' ');
            out += ']';
        }
        return;
    }
    if (value.is_string())
        appendQuoted(value.get_ref<const std::string&>(), out);
    else
        out += value.dump();
}
} // namespace

// `text` must not point into `out`, because the resize may move the characters. Size 0 gives just
// the two quotes.
void appendQuotedText(const char* text, size_t size, std::string& out)
{
    // Plain printable ASCII is copied as it is, checked as it goes.
    const size_t start = out.size();
    out.resize(start + size + 2);
    char* at = &out[start];
    *at++ = '"';
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f)
        {
            // Drops what was copied so far and starts over from the whole text. The Json made in
            // the next statement lives until that statement ends, so the reference into it stays
            // valid for the call.
            out.resize(start);
            appendQuoted(textToJson(std::string(text, size)).get_ref<const std::string&>(), out);
            return;
        }
        *at++ = static_cast<char>(c);
    }
    *at = '"';
}

// Ends with a line break, as for a whole file; appendFormattedJson adds none, so its text can be
// placed inside a larger one.
std::string formatJson(const Json& value)
{
    std::string out;
    formatInto(value, 0, out);
    return out + "\n";
}

void appendFormattedJson(const Json& value, int indent, std::string& out)
{
    formatInto(value, indent, out);
}

// For messages. The kind follows how the number was written: 2 is "an integer", 2.0 is "a number".
const char* describeJsonKind(const Json& value)
{
    switch (value.type())
    {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    default:
        return "a value";
    }
}

} // namespace vlkdtools
