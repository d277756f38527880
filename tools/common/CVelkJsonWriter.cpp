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
    m_frames.emplace_back();
}

void CVelkJsonWriter::streamTo(TextSink sink)
{
    m_sink = std::move(sink);
    m_out.reserve(STREAM_PIECE + (STREAM_PIECE >> 2));
    m_text.assign(1, STextFrame());
    m_out += '{';
}

Json CVelkJsonWriter::takeRoot()
{
    Json root = std::move(m_frames.front().object);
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
    current()[name] = std::move(object);
}

void CVelkJsonWriter::flushText(bool always)
{
    if (!always && m_out.size() < STREAM_PIECE)
        return;
    if (!m_sinkFailed && !m_out.empty() && !m_sink(m_out.data(), m_out.size()))
        m_sinkFailed = true;
    m_out.clear();
}

void CVelkJsonWriter::writePendingList()
{
    const char* name = m_pendingList;
    m_pendingList = nullptr;
    startValue(name);
    m_out += "[]";
}

void CVelkJsonWriter::startValue(const char* name)
{
    if (m_pendingList && m_pendingDepth == m_text.size())
        writePendingList();
    STextFrame& frame = m_text.back();
    m_out += frame.anyWritten ? ",\n" : "\n";
    frame.anyWritten = true;
    m_out.append(2 * m_text.size(), ' ');
    if (name)
    {
        appendQuotedText(name, std::strlen(name), m_out);
        m_out += ": ";
    }
}

void CVelkJsonWriter::openText(const char* name, bool isList)
{
    startValue(name);
    m_out += isList ? '[' : '{';
    m_text.push_back({isList, false});
}

void CVelkJsonWriter::closeText()
{
    if (m_pendingList && m_pendingDepth == m_text.size())
        writePendingList();
    const STextFrame frame = m_text.back();
    m_text.pop_back();
    if (frame.anyWritten)
    {
        m_out += '\n';
        m_out.append(2 * m_text.size(), ' ');
    }
    m_out += frame.isList ? ']' : '}';
    flushText(false);
}

bool CVelkJsonWriter::finishStream()
{
    if (streaming())
    {
        while (!m_text.empty())
            closeText();
        m_out += '\n';
        flushText(true);
        // Ready for another description.
        m_text.assign(1, STextFrame());
        m_out += '{';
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
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    m_out.append(text, result.ptr);
}

void CVelkJsonWriter::putText(const char* name, const char* text, size_t size)
{
    if (!streaming())
    {
        current()[name] = textToJson(std::string(text, size));
        return;
    }
    startValue(name);
    appendQuotedText(text, size, m_out);
}

void CVelkJsonWriter::putFloats(const char* name, const irr::f32* values, int count)
{
    if (!streaming())
    {
        current()[name] = floatsToJson(values, count);
        return;
    }
    startValue(name);
    m_out += '[';
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            m_out += ", ";
        appendFloatText(values[i], m_out);
    }
    m_out += ']';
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
    m_out += value ? "true" : "false";
}

void CVelkJsonWriter::io(const char* name, irr::f32& value)
{
    if (!streaming())
    {
        current()[name] = floatToJson(value);
        return;
    }
    startValue(name);
    appendFloatText(value, m_out);
}

void CVelkJsonWriter::io(const char* name, irr::video::SColor& value)
{
    if (!streaming())
    {
        current()[name] = colorToJson(value);
        return;
    }
    startValue(name);
    appendColorText(value, m_out);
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
    m_out += '[';
    for (irr::u32 i = 0; i < textures.size(); ++i)
    {
        if (i > 0)
            m_out += ", ";
        const std::string text = textureName(textures[i]);
        appendQuotedText(text.data(), text.size(), m_out);
    }
    m_out += ']';
}

void CVelkJsonWriter::ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body)
{
    writeMember(name, [&] { body(*this); });
}

void CVelkJsonWriter::ioStaticMesh(const char* name, irr::scene::SMesh*& mesh)
{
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
    if (m_pendingList)
        writePendingList();
    m_pendingList = name;
    m_pendingDepth = m_text.size();
}

void CVelkJsonWriter::ioChunks(const std::vector<velk::SChunkKind>& kinds)
{
    for (const velk::SChunkKind& kind : kinds)
    {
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
        current()[kind.name] = std::move(list);
    }
}

void CVelkJsonWriter::ioNodeReference(const char* name, irr::s32& id)
{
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
    // The nodes whose name no other node carries.
    std::vector<bool> alone(count, false);
    {
        std::vector<irr::u32> byName(count);
        for (irr::u32 i = 0; i < count; ++i)
            byName[i] = i;
        std::sort(byName.begin(), byName.end(),
                  [&](irr::u32 a, irr::u32 b)
                  { return std::strcmp(nodes[a]->getName(), nodes[b]->getName()) < 0; });
        for (irr::u32 k = 0; k < count; ++k)
        {
            const char* name = nodes[byName[k]]->getName();
            alone[byName[k]] = (k == 0 || std::strcmp(nodes[byName[k - 1]]->getName(), name) != 0) &&
                               (k + 1 == count || std::strcmp(nodes[byName[k + 1]]->getName(), name) != 0);
        }
    }
    // The first node of each id, in search order, names that id when its name is its own.
    std::vector<std::pair<irr::s32, irr::u32>> byId(count);
    for (irr::u32 i = 0; i < count; ++i)
        byId[i] = {nodes[i]->getID(), i};
    std::sort(byId.begin(), byId.end());
    for (irr::u32 k = 0; k < count; ++k)
    {
        const auto [id, index] = byId[k];
        if (k > 0 && byId[k - 1].first == id)
            continue;
        const char* name = nodes[index]->getName();
        if (id != -1 && name[0] != '\0' && alone[index])
            m_nodeNames.push_back({id, name});
    }
}

void CVelkJsonWriter::endNodeScope(irr::scene::ISceneNode*)
{
    m_nodeNames.clear();
}

void CVelkJsonWriter::ioLeadingChunk(irr::u16, const char* name,
                                     const std::function<void(velk::CVelkArchive&)>& body)
{
    ioGroup(name, body);
}

} // namespace vlkdtools
