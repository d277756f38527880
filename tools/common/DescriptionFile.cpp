/*
 * Parses a JSON scene description in one pass but leaves out the objects in "children" lists, and
 * reads such an object back from the file on request. Characters go from CFileCharacters through
 * CFileIterator into the JSON library's parser, whose events reach CDeferringParser. It hands them
 * to the library's own builder or, inside a deferred element, drops them and records a byte span,
 * two flags and a nesting depth. parse() must come first: it opens the file that resolve() later
 * seeks in, and the file stays open until the destructor. resolve() runs the same parser over one
 * span, so deeper nodes are deferred again.
 */
#include "tools/common/DescriptionFile.h"

#include "tools/common/ToolSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace vlkdtools
{
namespace
{

// Marks the binary values that stand for list elements: the start and the end of their text, and
// what the element has.
constexpr std::uint8_t PLACEHOLDER_SUBTYPE = 0x56;
// Bytes 0-7 hold the start, 8-15 the end, 16 the flags and 17-20 the nesting depth: 8 + 8 + 1 + 4
// = 21. placeholder(), isPlainNode() and resolve() must agree on these offsets.
constexpr size_t PLACEHOLDER_SIZE = 21;
constexpr std::uint8_t UNTYPED = 1;
constexpr std::uint8_t IMPORTS = 2;

// The characters of a file from `start` to `end`, read in pieces; counts where it is.
class CFileCharacters
{
public:
    // `end` is exclusive and may lie past the end of the file. The reader moves the position of
    // the FILE it is given, so two readers on one file must be used one after the other, not in
    // turns.
    CFileCharacters(FILE* file, std::uint64_t start, std::uint64_t end)
        : m_file(file), m_position(start), m_end(end), m_buffer(1 << 16)
    {
        m_failed = ::fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0;
    }

    // Also refills the buffer when it is used up, so it must have returned false before current()
    // is read.
    bool atEnd()
    {
        if (m_at < m_size)
            return false;
        if (m_failed || m_position >= m_end)
            return true;
        const std::uint64_t wanted = std::min<std::uint64_t>(m_buffer.size(), m_end - m_position);
        m_size = std::fread(m_buffer.data(), 1, static_cast<size_t>(wanted), m_file);
        m_at = 0;
        // fread gives 0 both at the end of the file and on an error. ferror tells them apart, so
        // that a read error is not taken for a short text.
        if (m_size == 0)
            m_failed = std::ferror(m_file) != 0;
        return m_size == 0;
    }
    const char& current() const { return m_buffer[m_at]; }
    void advance()
    {
        ++m_at;
        ++m_position;
    }
    // Just past the last character taken.
    std::uint64_t position() const { return m_position; }
    bool failed() const { return m_failed; }

private:
    FILE* m_file;
    // Counted from the start of the file, not of the span, so the placeholders made while an
    // element is resolved hold file offsets too.
    std::uint64_t m_position;
    std::uint64_t m_end;
    std::vector<char> m_buffer;
    size_t m_at = 0;
    size_t m_size = 0;
    bool m_failed = false;
};

// What the JSON parser reads the characters through.
class CFileIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    explicit CFileIterator(CFileCharacters* characters) : m_characters(characters) {}
    reference operator*() const { return m_characters->current(); }
    CFileIterator& operator++()
    {
        m_characters->advance();
        return *this;
    }
    CFileIterator operator++(int)
    {
        CFileIterator before = *this;
        m_characters->advance();
        return before;
    }
    // Two iterators are equal when both are at the end or neither is, which is enough for the
    // parser's test against the end iterator (made from nullptr). The test also fills the buffer
    // before the next character is taken.
    bool operator==(const CFileIterator& other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const CFileIterator& other) const { return !(*this == other); }

private:
    bool atEnd() const { return !m_characters || m_characters->atEnd(); }
    CFileCharacters* m_characters;
};

// Builds the object as Json::parse does, with each element of a "children" list replaced by a
// placeholder; keeps the first error and where it happened.
class CDeferringParser
{
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    CDeferringParser(Json& root, const CFileCharacters& characters)
        : m_dom(root, false), m_characters(characters)
    {
    }

    // Inside a deferred element values are accepted and dropped. Their syntax is still checked,
    // because the parser reads a value before it reports it here.
    bool null() { return m_skipped > 0 || m_dom.null(); }
    bool boolean(bool value) { return m_skipped > 0 || m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_skipped > 0 || m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        return m_skipped > 0 || m_dom.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text)
    {
        return m_skipped > 0 || m_dom.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_skipped > 0 || m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_skipped > 0 || m_dom.binary(value); }
    bool key(Json::string_t& value)
    {
        // Kept while skipping too, because start_array() needs it to recognise the "children"
        // lists inside a deferred element.
        m_key = value;
        if (m_skipped == 0)
            return m_dom.key(value);
        if (value == "type" && m_contexts.back().node)
            m_contexts.back().typed = true;
        if (value == "import")
            m_flags |= IMPORTS;
        return true;
    }
    bool start_object(std::size_t size)
    {
        // When resolve() parses an element, m_contexts is empty at the outermost brace, so that
        // object is built and only the objects in its own "children" list are deferred.
        const bool node = !m_contexts.empty() && m_contexts.back().kind == EContext::Children;
        m_contexts.push_back({EContext::Object, node, false});
        if (m_skipped > 0 || node)
        {
            if (m_skipped++ == 0)
            {
                // The opening brace has been taken already: a brace at offset 40 is reported at
                // position 41.
                m_start = m_characters.position() - 1;
                m_flags = 0;
                m_deepest = 0;
            }
            m_deepest = std::max<std::uint32_t>(m_deepest, static_cast<std::uint32_t>(m_skipped));
            return true;
        }
        return m_dom.start_object(size);
    }
    bool end_object()
    {
        const SContext ended = m_contexts.back();
        m_contexts.pop_back();
        if (m_skipped > 0)
        {
            // Nodes at every level of the deferred element pass here, so one untyped grandchild
            // marks the whole element.
            if (ended.node && !ended.typed)
                m_flags |= UNTYPED;
            if (--m_skipped == 0)
                return placeholder(m_start, m_characters.position());
            return true;
        }
        return m_dom.end_object();
    }
    bool start_array(std::size_t size)
    {
        // The context must be an object because m_key outlives its value: in "children": [[{}]]
        // the inner list still sees the key "children", but it lies in a list, so its object is
        // not deferred.
        const bool children =
            !m_contexts.empty() && m_contexts.back().kind == EContext::Object && m_key == "children";
        m_contexts.push_back({children ? EContext::Children : EContext::Array, false, false});
        if (m_skipped > 0)
        {
            ++m_skipped;
            m_deepest = std::max<std::uint32_t>(m_deepest, static_cast<std::uint32_t>(m_skipped));
            return true;
        }
        return m_dom.start_array(size);
    }
    bool end_array()
    {
        m_contexts.pop_back();
        if (m_skipped > 0)
        {
            --m_skipped;
            return true;
        }
        return m_dom.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& ex)
    {
        if (message.empty())
        {
            message = ex.what();
            // The position is just past the token; the message points at its start.
            offset = position >= lastToken.size() ? position - lastToken.size() : 0;
        }
        return false;
    }

    std::string message;
    std::size_t offset = 0;

private:
    enum class EContext
    {
        Object,
        Array,
        Children,
    };
    struct SContext
    {
        EContext kind;
        // An element of a "children" list, and whether it has a "type" key.
        bool node;
        bool typed;
    };

    // JSON text has no binary values, so none that the parser reads from the file can be mistaken
    // for a placeholder. The builder puts it where the element would be, which keeps the order and
    // number of the list's elements.
    bool placeholder(std::uint64_t start, std::uint64_t end)
    {
        std::vector<std::uint8_t> span(PLACEHOLDER_SIZE);
        std::memcpy(span.data(), &start, 8);
        std::memcpy(span.data() + 8, &end, 8);
        span[16] = m_flags;
        std::memcpy(span.data() + 17, &m_deepest, 4);
        Json::binary_t value(std::move(span), PLACEHOLDER_SUBTYPE);
        return m_dom.binary(value);
    }

    Dom m_dom;
    const CFileCharacters& m_characters;
    std::vector<SContext> m_contexts;
    std::string m_key;
    // Inside a deferred element: how deep.
    int m_skipped = 0;
    std::uint64_t m_start = 0;
    std::uint8_t m_flags = 0;
    // How deep objects and lists nest in it, itself counted.
    std::uint32_t m_deepest = 0;
};

} // namespace

CDescriptionFile::~CDescriptionFile()
{
    if (m_file)
        std::fclose(m_file);
}

std::optional<Json> CDescriptionFile::parse(const std::string& path, std::string& error)
{
    struct stat info;
    // When stat fails, the code goes on to fopen, whose errno gives the message.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    {
        // A pipe cannot be read twice: its description is held whole.
        std::optional<std::vector<irr::u8>> text = readWholeFile(path, error);
        if (!text)
        {
            error = "cannot read: " + error;
            return std::nullopt;
        }
        std::string parseError;
        std::optional<Json> parsed =
            parseJsonText(reinterpret_cast<const char*>(text->data()), text->size(), parseError);
        if (!parsed)
            error = "not valid JSON: " + parseError;
        return parsed;
    }
    std::error_code code;
    // fopen can succeed on a folder and fail only at the first read, so folders are caught before
    // it.
    if (std::filesystem::is_directory(path, code))
    {
        error = "cannot read: it is a folder";
        return std::nullopt;
    }
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
    {
        error = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    Json root;
    CFileCharacters characters(m_file, 0, UINT64_MAX);
    CDeferringParser parser(root, characters);
    const bool parsed = Json::sax_parse(CFileIterator(&characters), CFileIterator(nullptr), &parser) &&
                        parser.message.empty();
    // Tested before the syntax error is reported: to the parser a read error looks like a text cut
    // short, and its message would mislead.
    if (characters.failed())
    {
        error = "cannot read: read error";
        return std::nullopt;
    }
    if (parsed)
        return root;
    std::string message = parser.message.empty() ? std::string("the text ends too early") : parser.message;
    // Syntax errors name their line and column themselves; other errors (a number beyond the range
    // of a double) are placed here.
    if (message.find(" at line ") == std::string::npos)
    {
        std::size_t line = 1;
        std::size_t column = 1;
        CFileCharacters counted(m_file, 0, parser.offset);
        for (; !counted.atEnd(); counted.advance())
        {
            if (counted.current() == '\n')
            {
                ++line;
                column = 1;
            }
            else
                ++column;
        }
        message += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }
    error = "not valid JSON: " + message;
    return std::nullopt;
}

bool CDescriptionFile::isPlaceholder(const Json& value)
{
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == PLACEHOLDER_SUBTYPE &&
           value.get_binary().size() == PLACEHOLDER_SIZE;
}

bool CDescriptionFile::isPlainNode(const Json& value, std::uint32_t depthLeft)
{
    if (!isPlaceholder(value) || (value.get_binary()[16] & (UNTYPED | IMPORTS)) != 0)
        return false;
    std::uint32_t deepest = 0;
    std::memcpy(&deepest, value.get_binary().data() + 17, 4);
    // An element with only plain fields has depth 1, one that also holds a flat list has 2. Depth
    // 2 passes with `depthLeft` 3 but not with 2.
    return deepest < depthLeft;
}

// The result refers to `storage` or to `value` itself, so these must outlive its use, and the next
// call that parses into the same storage replaces the element.
const Json& CDescriptionFile::resolve(const Json& value, Json& storage) const
{
    if (!isPlaceholder(value))
        return value;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::memcpy(&start, value.get_binary().data(), 8);
    std::memcpy(&end, value.get_binary().data() + 8, 8);
    storage = Json();
    CFileCharacters characters(m_file, start, end);
    CDeferringParser parser(storage, characters);
    if (!m_file || !Json::sax_parse(CFileIterator(&characters), CFileIterator(nullptr), &parser) ||
        !parser.message.empty() || characters.failed())
        throw std::runtime_error("the description changed while it was read");
    return storage;
}

} // namespace vlkdtools
