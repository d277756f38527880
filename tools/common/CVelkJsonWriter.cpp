/*
 * Builds a JSON tree from the fields that records hand to an archive. A stack holds the objects
 * being filled: a value goes into the top one, while a group or chunk pushes a fresh object, lets
 * a body write into it, pops it and attaches it to its parent. The bottom object is the root,
 * which the caller takes at the end. References to nodes use a table of names that is filled by
 * beginNodeScope and emptied by endNodeScope, so outside such a scope they come out as numbers.
 */
#include "tools/common/CVelkJsonWriter.h"

namespace vlkdtools
{

CVelkJsonWriter::CVelkJsonWriter()
{
    m_stack.push_back(Json::object());
}

Json CVelkJsonWriter::takeRoot()
{
    Json root = std::move(m_stack.front());
    // The moved-out root is replaced at once, so the stack keeps its bottom object and the writer
    // can start again. Call this only when no writeObject body is running: the stack is cut to one
    // object, which the pop after that body would remove.
    m_stack.assign(1, Json::object());
    return root;
}

Json CVelkJsonWriter::writeObject(const std::function<void()>& body)
{
    m_stack.push_back(Json::object());
    body();
    // The body must leave the stack as deep as it found it, so that back() is again the object
    // pushed above. Attaching the result is left to the caller, because current() is the parent
    // only after the pop.
    Json object = std::move(m_stack.back());
    m_stack.pop_back();
    return object;
}

void CVelkJsonWriter::ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names)
{
    // The table ends at an entry with a null name. The first entry with this value wins, and a
    // value without one is written as a number so that it is not lost.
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
    // A null texture still adds an empty string, so positions in the list match those in the
    // array.
    for (irr::u32 i = 0; i < textures.size(); ++i)
        list.push_back(
            textToJson(textures[i] ? irr::core::stringc(textures[i]->getName().getPath()).c_str() : ""));
    current()[name] = std::move(list);
}

void CVelkJsonWriter::ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body)
{
    // The object is finished in a local first: current() refers into the stack's vector, and a
    // push inside the body may move its elements.
    Json object = writeObject([&] { body(*this); });
    current()[name] = std::move(object);
}

void CVelkJsonWriter::ioStaticMesh(const char* name, irr::scene::SMesh*& mesh)
{
    // A null mesh leaves no key at all, rather than a null value.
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
            // A kind that is not repeated runs its body for index 0 only, whatever its count.
            Json object = writeObject([&] { kind.body(*this, 0); });
            current()[kind.name] = std::move(object);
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
    // emplace keeps an existing entry, so with a repeated id the node reached first, parents
    // before children, stays in the map.
    firstOfId.emplace(node->getID(), node);
    ++nameCounts[node->getName()];
    for (irr::scene::ISceneNode* child : node->getChildren())
        collectNodes(child, firstOfId, nameCounts);
}
} // namespace

void CVelkJsonWriter::beginNodeScope(irr::scene::ISceneNode* root)
{
    // Cleared before the null check, so that names from an earlier scene cannot leak into one
    // without a root.
    m_nodeNames.clear();
    if (!root)
        return;
    std::map<irr::s32, irr::scene::ISceneNode*> firstOfId;
    std::map<std::string, int> nameCounts;
    collectNodes(root, firstOfId, nameCounts);
    for (const auto& [id, node] : firstOfId)
    {
        const std::string name = node->getName();
        // A name replaces an id only if it leads back to one node. Two nodes "door" with ids 5 and
        // 9 are both referred to by number, while a single "lamp" with id 7 is referred to as
        // "lamp".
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
    // The numeric chunk id is dropped; in the text form the key alone identifies the chunk.
    ioGroup(name, body);
}

} // namespace vlkdtools
