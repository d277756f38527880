/*
 * Turns the fields of velk records into JSON, either as a Json tree or as text passed to a sink;
 * the value writers pick their path by asking streaming(). In tree mode m_frames is a stack of
 * objects under construction, and a finished object is moved into the one below it. In streaming
 * mode m_text remembers just the open brackets, startValue writes separator, indentation and key,
 * and the value's text follows directly. Calls must therefore nest properly, with streamTo before
 * the first field and finishStream after the last. Node references depend on names gathered by
 * beginNodeScope and dropped by endNodeScope.
 */
#include "tools/common/CVelkJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vlkdtools
{

namespace
{
// Text is handed to the sink in pieces of about this size.
constexpr size_t STREAM_PIECE = 1 << 20;
} // namespace

CVelkJsonWriter::CVelkJsonWriter()
{
    // The root object is the bottom frame and is there from the start, so current() and getRoot()
    // have an object to refer to before any field is written.
    m_frames.emplace_back();
}

void CVelkJsonWriter::streamTo(TextSink sink)
{
    m_sink = std::move(sink);
    // A quarter more than a piece, 1048576 + 262144 = 1310720 bytes, so text can run past the
    // flush threshold before room() has to enlarge the buffer.
    m_out.resize(STREAM_PIECE + (STREAM_PIECE >> 2));
    m_used = 0;
    // The root has no key, so its frame and bracket are set up directly instead of through
    // openText. With one frame open, the root's keys are indented by 2 spaces.
    m_text.assign(1, STextFrame());
    put('{');
}

Json CVelkJsonWriter::takeRoot()
{
    Json root = std::move(m_frames.front().object);
    // A fresh root replaces the moved one, so the writer can start another object. Call this with
    // no nested body running, since every other frame is dropped too.
    m_frames.assign(1, SFrame());
    return root;
}

Json CVelkJsonWriter::writeObject(const std::function<void()>& body)
{
    m_frames.emplace_back();
    body();
    Json object = std::move(m_frames.back().object);
    m_frames.pop_back();
    return object;
}

void CVelkJsonWriter::writeMember(const char* name, const std::function<void()>& body)
{
    if (streaming())
    {
        openText(name, false);
        body();
        closeText();
        return;
    }
    m_frames.emplace_back();
    body();
    Json object = std::move(m_frames.back().object);
    m_frames.pop_back();
    // current() is looked up only after the pop: before it, the call would return the nested
    // object, and a reference taken before body() could dangle once m_frames grows.
    current()[name] = std::move(object);
}

void CVelkJsonWriter::flushText(bool always)
{
    if (!always && m_used < STREAM_PIECE)
        return;
    if (!m_sinkFailed && m_used > 0 && !m_sink(m_out.data(), m_used))
        m_sinkFailed = true;
    // The text is dropped after a sink failure as well, so the buffer does not keep growing while
    // the caller goes on writing fields.
    m_used = 0;
}

void CVelkJsonWriter::writePendingList()
{
    const char* name = m_pendingList;
    // Cleared before startValue, which would otherwise find the list still pending and call back
    // here without end.
    m_pendingList = nullptr;
    startValue(name);
    put("[]", 2);
}

void CVelkJsonWriter::startValue(const char* name)
{
    // A list announced in this same object goes out ahead of the next value, which keeps the keys
    // in stored order.
    if (m_pendingList && m_pendingDepth == m_text.size())
        writePendingList();
    STextFrame& frame = m_text.back();
    const bool first = !frame.anyWritten;
    frame.anyWritten = true;
    // The separator, the indentation and the key in one piece: this runs for every value.
    const size_t indent = 2 * m_text.size();
    const size_t keyLength = name ? std::strlen(name) : 0;
    // Reserves the most this can take: comma and line break (2), indentation, then two quotes,
    // colon and space (4). For key "id" in the root that is 2 + 2 + 2 + 4 = 10 bytes. The writes
    // below do no bounds checks of their own.
    char* at = room(2 + indent + (name ? keyLength + 4 : 0));
    if (!first)
        *at++ = ',';
    *at++ = '\n';
    std::memset(at, ' ', indent);
    at += indent;
    if (!name)
    {
        done(at);
        return;
    }
    char* const quote = at;
    *at++ = '"';
    for (size_t i = 0; i < keyLength; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f)
        {
            // A key that needs escaping (none of the records' names does).
            done(quote);
            // The write position was just moved back to the opening quote, so this overwrites the
            // part of the key already copied.
            putQuoted(name, keyLength);
            put(": ", 2);
            return;
        }
        *at++ = static_cast<char>(c);
    }
    *at++ = '"';
    *at++ = ':';
    *at++ = ' ';
    done(at);
}

void CVelkJsonWriter::putQuoted(const char* text, size_t size)
{
    // Plain printable ASCII is copied as it is, checked as it goes.
    char* at = room(size + 2);
    *at++ = '"';
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f)
        {
            // Nothing was committed with done() yet, so the put below starts again at the same
            // position and replaces the partial copy with the escaped text.
            std::string quoted;
            appendQuotedText(text, size, quoted);
            put(quoted.data(), quoted.size());
            return;
        }
        *at++ = static_cast<char>(c);
    }
    *at++ = '"';
    done(at);
}

void CVelkJsonWriter::openText(const char* name, bool isList)
{
    // The key is written while the parent is still the innermost frame, so it gets the parent's
    // indentation and comma state. Only then is the new frame pushed, for its own values.
    startValue(name);
    put(isList ? '[' : '{');
    m_text.push_back({isList, false});
}

void CVelkJsonWriter::closeText()
{
    // Must come before the pop: a list announced last in this object still belongs inside its
    // brackets, and the depth matches only while the frame is open.
    if (m_pendingList && m_pendingDepth == m_text.size())
        writePendingList();
    const STextFrame frame = m_text.back();
    m_text.pop_back();
    // An object or array without values closes right behind its opening bracket, as {} or [].
    // Otherwise the closing bracket goes on its own line at the parent's depth.
    if (frame.anyWritten)
    {
        char* at = room(1 + 2 * m_text.size());
        *at++ = '\n';
        done(std::fill_n(at, 2 * m_text.size(), ' '));
    }
    put(frame.isList ? ']' : '}');
    // Besides finishStream, this is the one place where text leaves the buffer, so an object with
    // very many direct fields can grow it beyond a piece until some bracket closes.
    flushText(false);
}

bool CVelkJsonWriter::finishStream()
{
    if (streaming())
    {
        // Closes whatever is still open, the root last; a list pending in an open object is
        // written on the way.
        while (!m_text.empty())
            closeText();
        put('\n');
        flushText(true);
        // Ready for another description.
        m_text.assign(1, STextFrame());
        put('{');
        return !m_sinkFailed;
    }
    return true;
}

template <class T> void CVelkJsonWriter::putInteger(const char* name, T value)
{
    if (!streaming())
    {
        current()[name] = value;
        return;
    }
    startValue(name);
    // 24 bytes hold any integer up to 64 bits, whose longest decimal form has 20 characters with
    // the sign, so to_chars cannot run out of room.
    char* at = room(24);
    done(std::to_chars(at, at + 24, value).ptr);
}

void CVelkJsonWriter::putText(const char* name, const char* text, size_t size)
{
    if (!streaming())
    {
        current()[name] = textToJson(std::string(text, size));
        return;
    }
    startValue(name);
    putQuoted(text, size);
}

void CVelkJsonWriter::putFloats(const char* name, const irr::f32* values, int count)
{
    if (!streaming())
    {
        current()[name] = floatsToJson(values, count);
        return;
    }
    startValue(name);
    // Two brackets, plus for each number its longest text and a two-byte separator. One
    // reservation covers the whole array, so the pointer stays valid throughout the loop.
    char* at = room(2 + static_cast<size_t>(count) * (FLOAT_TEXT_ROOM + 2));
    *at++ = '[';
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            *at++ = ',';
            *at++ = ' ';
        }
        at = writeFloatText(values[i], at);
    }
    *at++ = ']';
    done(at);
}

void CVelkJsonWriter::putBox(const char* name, const irr::core::aabbox3df& box)
{
    const irr::f32 minEdge[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
    const irr::f32 maxEdge[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    if (!streaming())
    {
        Json object = Json::object();
        object["min"] = floatsToJson(minEdge, 3);
        object["max"] = floatsToJson(maxEdge, 3);
        current()[name] = std::move(object);
        return;
    }
    openText(name, false);
    putFloats("min", minEdge, 3);
    putFloats("max", maxEdge, 3);
    closeText();
}

void CVelkJsonWriter::io(const char* name, bool& value)
{
    if (!streaming())
    {
        current()[name] = value;
        return;
    }
    startValue(name);
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

void CVelkJsonWriter::io(const char* name, irr::f32& value)
{
    if (!streaming())
    {
        current()[name] = floatToJson(value);
        return;
    }
    startValue(name);
    done(writeFloatText(value, room(FLOAT_TEXT_ROOM)));
}

void CVelkJsonWriter::io(const char* name, irr::video::SColor& value)
{
    if (!streaming())
    {
        current()[name] = colorToJson(value);
        return;
    }
    startValue(name);
    std::string text;
    appendColorText(value, text);
    put(text.data(), text.size());
}

void CVelkJsonWriter::ioTypeCode(const char* name, irr::u32& code)
{
    if (!streaming())
    {
        current()[name] = typeCodeToJson(code);
        return;
    }
    char text[4];
    for (int i = 0; i < 4; ++i)
    {
        // The lowest byte is the first character: 0x6D616376 gives 0x76, 0x63, 0x61, 0x6D and so
        // "vcam". One byte that is a space or not printable ASCII makes the whole code a plain
        // number.
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (text[i] < 0x21 || text[i] > 0x7E)
        {
            putInteger(name, code);
            return;
        }
    }
    putText(name, text, 4);
}

void CVelkJsonWriter::ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names)
{
    // The table ends at the entry with a null name. The first entry with this value wins, and a
    // value not in the table is written as a number, so nothing is lost.
    for (const SNamedValue* named = names; named->name; ++named)
    {
        if (named->value == value)
        {
            putText(name, named->name, std::strlen(named->name));
            return;
        }
    }
    putInteger(name, value);
}

void CVelkJsonWriter::ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names)
{
    // The other overload needs a reference to an s32. The copy need not be stored back, since
    // writing leaves the value unchanged.
    irr::s32 wide = value;
    ioNamedValue(name, wide, names);
}

void CVelkJsonWriter::io(const char* name, irr::core::vector2df& value)
{
    const irr::f32 f[2] = {value.X, value.Y};
    putFloats(name, f, 2);
}

void CVelkJsonWriter::io(const char* name, irr::core::vector3df& value)
{
    const irr::f32 f[3] = {value.X, value.Y, value.Z};
    putFloats(name, f, 3);
}

void CVelkJsonWriter::ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values)
{
    if (!streaming())
    {
        Json list = Json::array();
        for (irr::u32 i = 0; i < values.size(); ++i)
        {
            const irr::f32 f[3] = {values[i].X, values[i].Y, values[i].Z};
            list.push_back(floatsToJson(f, 3));
        }
        current()[name] = std::move(list);
        return;
    }
    openText(name, true);
    for (irr::u32 i = 0; i < values.size(); ++i)
    {
        const irr::f32 f[3] = {values[i].X, values[i].Y, values[i].Z};
        putFloats(nullptr, f, 3);
    }
    closeText();
}

void CVelkJsonWriter::io(const char* name, irr::core::aabbox3df& value)
{
    putBox(name, value);
}

void CVelkJsonWriter::io(const char* name, irr::core::quaternion& value)
{
    const irr::f32 f[4] = {value.X, value.Y, value.Z, value.W};
    putFloats(name, f, 4);
}

void CVelkJsonWriter::io(const char* name, irr::core::matrix4& value)
{
    putFloats(name, value.pointer(), 16);
}

size_t CVelkJsonWriter::ioRaw(const char* name, void* data, size_t bytes)
{
    const std::string text = base64Encode(data, bytes);
    putText(name, text.data(), text.size());
    return bytes;
}

namespace
{
std::string textureName(const irr::video::ITexture* texture)
{
    // The temporary stringc lives until the returned std::string has been built from it. No
    // texture gives an empty name, so lists keep their length and positions.
    return texture ? irr::core::stringc(texture->getName().getPath()).c_str() : "";
}
} // namespace

void CVelkJsonWriter::ioTexture(const char* name, irr::video::ITexture*& texture)
{
    const std::string text = textureName(texture);
    putText(name, text.data(), text.size());
}

void CVelkJsonWriter::ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures)
{
    if (!streaming())
    {
        Json list = Json::array();
        for (irr::u32 i = 0; i < textures.size(); ++i)
            list.push_back(textToJson(textureName(textures[i])));
        current()[name] = std::move(list);
        return;
    }
    // Plain values: the array stays on one line.
    startValue(name);
    put('[');
    // Elements bypass startValue, which would put each on a new line, so the separators are
    // written here.
    for (irr::u32 i = 0; i < textures.size(); ++i)
    {
        if (i > 0)
            put(", ", 2);
        const std::string text = textureName(textures[i]);
        putQuoted(text.data(), text.size());
    }
    put(']');
}

void CVelkJsonWriter::ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body)
{
    writeMember(name, [&] { body(*this); });
}

void CVelkJsonWriter::ioStaticMesh(const char* name, irr::scene::SMesh*& mesh)
{
    // Without a mesh the key is left out altogether.
    if (mesh)
        ioGroup(name, [&](velk::CVelkArchive& a) { describeMeshText(a, mesh, m_meshExtractor, nullptr); });
}

void CVelkJsonWriter::ioListFlag(const char* name, bool& present)
{
    if (!present)
        return;
    if (!streaming())
    {
        current()[name] = Json::array();
        return;
    }
    // There is room for one pending list only, so an earlier one is written as empty before it is
    // replaced.
    if (m_pendingList)
        writePendingList();
    // Only the pointer is kept, so the name must stay valid until the next value or the closing
    // bracket of this object.
    m_pendingList = name;
    m_pendingDepth = m_text.size();
}

void CVelkJsonWriter::ioChunks(const std::vector<velk::SChunkKind>& kinds)
{
    for (const velk::SChunkKind& kind : kinds)
    {
        // An empty kind writes no key itself. If ioListFlag announced it, the empty array comes
        // from there.
        if (kind.count == 0)
            continue;
        if (!kind.repeated)
        {
            writeMember(kind.name, [&] { kind.body(*this, 0); });
            continue;
        }
        if (streaming())
        {
            // The list an announcement stands for takes its place.
            if (m_pendingList && m_pendingDepth == m_text.size() &&
                std::strcmp(m_pendingList, kind.name) == 0)
                m_pendingList = nullptr;
            // The announcement was withdrawn first; otherwise startValue would write it as [] and
            // the object would hold the same key twice.
            openText(kind.name, true);
            for (irr::u32 i = 0; i < kind.count; ++i)
            {
                openText(nullptr, false);
                kind.body(*this, i);
                closeText();
            }
            closeText();
            continue;
        }
        Json list = Json::array();
        for (irr::u32 i = 0; i < kind.count; ++i)
            list.push_back(writeObject([&] { kind.body(*this, i); }));
        // Replaces the empty array that ioListFlag may have stored under this key.
        current()[kind.name] = std::move(list);
    }
}

void CVelkJsonWriter::ioNodeReference(const char* name, irr::s32& id)
{
    // The binary search relies on beginNodeScope having filled m_nodeNames in ascending id order.
    // Outside a scope the list is empty and every reference is written as a number.
    const auto it =
        std::lower_bound(m_nodeNames.begin(), m_nodeNames.end(), id,
                         [](const SNodeName& entry, irr::s32 wanted) { return entry.id < wanted; });
    if (it != m_nodeNames.end() && it->id == id)
        putText(name, it->name, std::strlen(it->name));
    else
        putInteger(name, id);
}

namespace
{
// Every node below `node`, in the order the scene manager searches ids.
void collectNodes(const irr::scene::ISceneNode* node, std::vector<const irr::scene::ISceneNode*>& nodes)
{
    // The node itself comes first, then each child with its whole subtree, so a position in the
    // list is also the rank in search order.
    nodes.push_back(node);
    for (const irr::scene::ISceneNode* child : node->getChildren())
        collectNodes(child, nodes);
}
} // namespace

void CVelkJsonWriter::beginNodeScope(irr::scene::ISceneNode* root)
{
    m_nodeNames.clear();
    if (!root)
        return;
    // A few words a node, sorted, rather than trees of strings: a scene may hold a great many nodes.
    std::vector<const irr::scene::ISceneNode*> nodes;
    collectNodes(root, nodes);
    const irr::u32 count = static_cast<irr::u32>(nodes.size());
    // The nodes whose name no other node carries: the names sorted by their hash, and only names of
    // one hash compared as text.
    std::vector<bool> alone(count, false);
    {
        std::vector<std::pair<irr::u64, irr::u32>> byHash(count);
        for (irr::u32 i = 0; i < count; ++i)
        {
            irr::u64 hash = 14695981039346656037ull;
            // FNV-1a over the bytes of the name; the unsigned product wraps by design. Equal names
            // always get equal hashes, while different names may collide, which the text
            // comparison below sorts out.
            for (const char* c = nodes[i]->getName(); *c; ++c)
                hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
            byHash[i] = {hash, i};
        }
        std::sort(byHash.begin(), byHash.end());
        for (irr::u32 first = 0; first < count;)
        {
            irr::u32 end = first + 1;
            while (end < count && byHash[end].first == byHash[first].first)
                ++end;
            // Within one hash, sorting by text puts equal names side by side, so comparing
            // neighbours is enough to find duplicates.
            if (end - first > 1)
                std::sort(byHash.begin() + first, byHash.begin() + end,
                          [&](const auto& a, const auto& b) {
                              return std::strcmp(nodes[a.second]->getName(), nodes[b.second]->getName()) < 0;
                          });
            const auto nameAt = [&](irr::u32 k) { return nodes[byHash[k].second]->getName(); };
            // A name is alone when neither neighbour in its group equals it. For Door, Lamp, Door
            // both Doors have an equal neighbour and are marked false, while Lamp, in a group of
            // its own, is true.
            for (irr::u32 k = first; k < end; ++k)
                alone[byHash[k].second] = (k == first || std::strcmp(nameAt(k - 1), nameAt(k)) != 0) &&
                                          (k + 1 == end || std::strcmp(nameAt(k + 1), nameAt(k)) != 0);
            first = end;
        }
    }
    // The first node of each id, in search order, names that id when its name is its own.
    std::vector<std::pair<irr::s32, irr::u32>> byId(count);
    for (irr::u32 i = 0; i < count; ++i)
        byId[i] = {nodes[i]->getID(), i};
    std::sort(byId.begin(), byId.end());
    for (irr::u32 k = 0; k < count; ++k)
    {
        // Pairs sort by id and then by search position. With id 7 at positions 2 and 5, position 2
        // comes first and 5 is skipped, even when the name at 2 turns out to be unusable.
        const auto [id, index] = byId[k];
        if (k > 0 && byId[k - 1].first == id)
            continue;
        const char* name = nodes[index]->getName();
        // Id -1 and empty names are left out, so such references stay numeric. Appending in this
        // loop keeps m_nodeNames sorted by id for ioNodeReference.
        if (id != -1 && name[0] != '\0' && alone[index])
            m_nodeNames.push_back({id, name});
    }
}

void CVelkJsonWriter::endNodeScope(irr::scene::ISceneNode*)
{
    // The entries point into the nodes' own names, so they must not be used after the scope.
    // Scopes do not stack: ending one clears everything.
    m_nodeNames.clear();
}

void CVelkJsonWriter::ioLeadingChunk(irr::u16, const char* name,
                                     const std::function<void(velk::CVelkArchive&)>& body)
{
    ioGroup(name, body);
}

} // namespace vlkdtools
