#include "tools/common/CVelkJsonWriter.h"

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
    m_frames.emplace_back();
    m_frames.back().key = name;
    body();
    if (m_frames.back().opened)
    {
        closeFrame();
        return;
    }
    Json object = std::move(m_frames.back().object);
    m_frames.pop_back();
    current()[name] = std::move(object);
}

void CVelkJsonWriter::emit(const std::string& text)
{
    m_text += text;
    if (m_text.size() >= STREAM_PIECE)
    {
        if (!m_sinkFailed && !m_sink(m_text.data(), m_text.size()))
            m_sinkFailed = true;
        m_text.clear();
    }
}

void CVelkJsonWriter::emitIndent(size_t depth)
{
    m_text.append(2 * depth, ' ');
}

void CVelkJsonWriter::open(size_t depth)
{
    SFrame& frame = m_frames[depth];
    if (frame.opened)
        return;
    if (depth > 0)
    {
        open(depth - 1);
        SFrame& outer = m_frames[depth - 1];
        if (!outer.isList)
            flushKeys(depth - 1);
        emit(outer.anyWritten ? ",\n" : "");
        emitIndent(depth);
        if (!outer.isList)
            emit(Json(frame.key).dump() + ": ");
        outer.anyWritten = true;
    }
    emit(frame.isList ? "[\n" : "{\n");
    frame.opened = true;
}

void CVelkJsonWriter::flushKeys(size_t depth)
{
    SFrame& frame = m_frames[depth];
    if (frame.object.empty())
        return;
    std::string text;
    for (auto it = frame.object.begin(); it != frame.object.end(); ++it)
    {
        text += frame.anyWritten ? ",\n" : "";
        text.append(2 * depth + 2, ' ');
        text += Json(it.key()).dump() + ": ";
        appendFormattedJson(it.value(), static_cast<int>(2 * depth + 2), text);
        frame.anyWritten = true;
    }
    frame.object = Json::object();
    emit(text);
}

void CVelkJsonWriter::closeFrame()
{
    const size_t depth = m_frames.size() - 1;
    if (!m_frames[depth].isList)
        flushKeys(depth);
    emit("\n");
    emitIndent(depth);
    emit(m_frames[depth].isList ? "]" : "}");
    m_frames.pop_back();
}

void CVelkJsonWriter::streamList(const char* name, irr::u32 count, const velk::SChunkKind& kind)
{
    const size_t outer = m_frames.size() - 1;
    open(outer);
    // A list that replaces a key written before (a list flag) takes that key's place: the keys
    // after it wait until the list is written.
    Json later = Json::object();
    if (m_frames[outer].object.contains(name))
    {
        Json before = Json::object();
        bool seen = false;
        for (auto it = m_frames[outer].object.begin(); it != m_frames[outer].object.end(); ++it)
        {
            if (it.key() == name)
                seen = true;
            else
                (seen ? later : before)[it.key()] = std::move(it.value());
        }
        m_frames[outer].object = std::move(before);
    }
    flushKeys(outer);
    emit(m_frames[outer].anyWritten ? ",\n" : "");
    emitIndent(outer + 1);
    emit(Json(std::string(name)).dump() + ": [\n");
    m_frames[outer].anyWritten = true;

    m_frames.emplace_back();
    m_frames.back().isList = true;
    m_frames.back().opened = true;
    const size_t depth = outer + 1;
    for (irr::u32 i = 0; i < count; ++i)
    {
        m_frames.emplace_back();
        kind.body(*this, i);
        if (m_frames.back().opened)
        {
            closeFrame();
            continue;
        }
        std::string text = m_frames[depth].anyWritten ? ",\n" : "";
        text.append(2 * depth + 2, ' ');
        appendFormattedJson(m_frames.back().object, static_cast<int>(2 * depth + 2), text);
        m_frames.pop_back();
        m_frames[depth].anyWritten = true;
        emit(text);
    }
    closeFrame();
    m_frames[outer].object = std::move(later);
}

bool CVelkJsonWriter::finishStream()
{
    if (m_frames.front().opened)
    {
        while (m_frames.size() > 1)
            closeFrame();
        closeFrame();
    }
    else
        appendFormattedJson(m_frames.front().object, 0, m_text);
    m_frames.assign(1, SFrame());
    m_text += "\n";
    if (!m_sinkFailed && !m_sink(m_text.data(), m_text.size()))
        m_sinkFailed = true;
    m_text.clear();
    return !m_sinkFailed;
}

void CVelkJsonWriter::ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names)
{
    for (const SNamedValue* named = names; named->name; ++named)
    {
        if (named->value == value)
        {
            current()[name] = named->name;
            return;
        }
    }
    current()[name] = value;
}

void CVelkJsonWriter::ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names)
{
    irr::s32 wide = value;
    ioNamedValue(name, wide, names);
}

void CVelkJsonWriter::io(const char* name, irr::core::vector2df& value)
{
    const irr::f32 f[2] = {value.X, value.Y};
    current()[name] = floatsToJson(f, 2);
}

void CVelkJsonWriter::io(const char* name, irr::core::vector3df& value)
{
    const irr::f32 f[3] = {value.X, value.Y, value.Z};
    current()[name] = floatsToJson(f, 3);
}

void CVelkJsonWriter::ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values)
{
    Json list = Json::array();
    for (irr::u32 i = 0; i < values.size(); ++i)
    {
        const irr::f32 f[3] = {values[i].X, values[i].Y, values[i].Z};
        list.push_back(floatsToJson(f, 3));
    }
    current()[name] = std::move(list);
}

void CVelkJsonWriter::io(const char* name, irr::core::aabbox3df& value)
{
    const irr::f32 minEdge[3] = {value.MinEdge.X, value.MinEdge.Y, value.MinEdge.Z};
    const irr::f32 maxEdge[3] = {value.MaxEdge.X, value.MaxEdge.Y, value.MaxEdge.Z};
    Json box = Json::object();
    box["min"] = floatsToJson(minEdge, 3);
    box["max"] = floatsToJson(maxEdge, 3);
    current()[name] = std::move(box);
}

void CVelkJsonWriter::io(const char* name, irr::core::quaternion& value)
{
    const irr::f32 f[4] = {value.X, value.Y, value.Z, value.W};
    current()[name] = floatsToJson(f, 4);
}

void CVelkJsonWriter::io(const char* name, irr::core::matrix4& value)
{
    current()[name] = floatsToJson(value.pointer(), 16);
}

size_t CVelkJsonWriter::ioRaw(const char* name, void* data, size_t bytes)
{
    current()[name] = base64Encode(data, bytes);
    return bytes;
}

void CVelkJsonWriter::ioTexture(const char* name, irr::video::ITexture*& texture)
{
    current()[name] = textToJson(texture ? irr::core::stringc(texture->getName().getPath()).c_str() : "");
}

void CVelkJsonWriter::ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures)
{
    Json list = Json::array();
    for (irr::u32 i = 0; i < textures.size(); ++i)
        list.push_back(
            textToJson(textures[i] ? irr::core::stringc(textures[i]->getName().getPath()).c_str() : ""));
    current()[name] = std::move(list);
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
        if (m_sink)
        {
            streamList(kind.name, kind.count, kind);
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
    const auto it = m_nodeNames.find(id);
    if (it != m_nodeNames.end())
        current()[name] = it->second;
    else
        current()[name] = id;
}

namespace
{
// Every node below `node` in the order the scene manager searches ids: the first node of each id, and
// how many nodes carry each name.
void collectNodes(irr::scene::ISceneNode* node, std::map<irr::s32, irr::scene::ISceneNode*>& firstOfId,
                  std::map<std::string, int>& nameCounts)
{
    firstOfId.emplace(node->getID(), node);
    ++nameCounts[node->getName()];
    for (irr::scene::ISceneNode* child : node->getChildren())
        collectNodes(child, firstOfId, nameCounts);
}
} // namespace

void CVelkJsonWriter::beginNodeScope(irr::scene::ISceneNode* root)
{
    m_nodeNames.clear();
    if (!root)
        return;
    std::map<irr::s32, irr::scene::ISceneNode*> firstOfId;
    std::map<std::string, int> nameCounts;
    collectNodes(root, firstOfId, nameCounts);
    for (const auto& [id, node] : firstOfId)
    {
        const std::string name = node->getName();
        if (id != -1 && !name.empty() && nameCounts[name] == 1)
            m_nodeNames[id] = name;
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
