/*
 * Walks a JSON description and hands its values to the same record bodies that serve the binary
 * document, so this class only answers the calls those bodies make. A stack of frames tracks the
 * object being read: its JSON, its path for error texts and the keys asked for so far. Typed reads
 * go through the top frame with `find`, convert the value and write the caller's variable, while
 * groups and chunks push a further frame around their body. When a body ends without an error,
 * keys nobody asked for are reported. The first error sticks in `m_error` and turns later reads
 * into no-ops. Node names are the exception to immediate reading: they wait until the outermost
 * node scope ends.
 */
#include "tools/common/CVelkJsonReader.h"

#include "velklib/document/MaterialRecord.h"

#include <cstring>
#include <limits>

namespace vlkdtools
{

// Stands in for absent sub-records. It is a static because frames keep a pointer to their object,
// which must stay valid while the body runs.
const Json CVelkJsonReader::EMPTY_OBJECT = Json::object();

// Keeps only a reference, so the caller's description must outlive the reader.
CVelkJsonReader::CVelkJsonReader(const Json& root) : m_root(root) {}

// `m_root` refers to the reader's own `m_owned` here, which is what entitles `ioChunks` to
// overwrite elements. List elements are null after reading, so the description can be read through
// only once.
CVelkJsonReader::CVelkJsonReader(Json&& root)
    : m_owned(std::move(root)), m_root(m_owned), m_releaseElements(true)
{
}

bool CVelkJsonReader::read(const std::function<void(velk::CVelkArchive&)>& body)
{
    m_error.clear();
    m_frames.clear();
    readObject(m_root, "$",
               [&]
               {
                   // Marking these keys as used beforehand keeps `checkUnknownKeys` from reporting
                   // them when the body ends.
                   for (const std::string& key : m_rootKeys)
                       m_frames.back().used.insert(key);
                   body(*this);
               });
    return !failed();
}

std::string CVelkJsonReader::pathOf(const std::string& name) const
{
    // With no frame open the path is that of the root. An empty `name` gives the path of the
    // object itself: in frame "$.scenes[0]", "header" gives "$.scenes[0].header" and "" gives
    // "$.scenes[0]".
    const std::string& base = m_frames.empty() ? std::string("$") : m_frames.back().path;
    return name.empty() ? base : base + "." + name;
}

// Keeps the first error and drops later ones, since those may only follow from it. The path comes
// from the innermost frame, so this must be called while the object holding the field is still
// being read.
void CVelkJsonReader::fail(const std::string& name, const std::string& message)
{
    if (m_error.empty())
        m_error = pathOf(name) + ": " + message;
}

// The gate for nearly every field read: returning null after an error is what makes the remaining
// reads do nothing, and callers treat null as "leave the value alone".
const Json* CVelkJsonReader::find(const char* name)
{
    if (failed() || m_frames.empty())
        return nullptr;
    Frame& frame = m_frames.back();
    const auto it = frame.object->find(name);
    if (it == frame.object->end())
        return nullptr;
    // Asking for a key counts as reading it, even if its value then turns out to be bad.
    frame.used.insert(name);
    return &*it;
}

void CVelkJsonReader::readObject(const Json& object, const std::string& path,
                                 const std::function<void()>& body)
{
    if (failed())
        return;
    if (!object.is_object())
    {
        m_error = path + ": expected an object, found " + describeJsonKind(object);
        return;
    }
    m_frames.push_back({&object, path, {}});
    body();
    // Skipped after an error: `find` stops marking keys then, so good keys would look unknown, and
    // the check would overwrite the first error.
    if (!failed())
        checkUnknownKeys(m_frames.back());
    // Popped on failure too, so that the stack matches the nesting again for the enclosing record.
    m_frames.pop_back();
}

void CVelkJsonReader::checkUnknownKeys(const Frame& frame)
{
    // Covers this object's own keys only; nested objects are checked when their own frames end. It
    // stops at the first unknown key.
    for (auto it = frame.object->begin(); it != frame.object->end(); ++it)
    {
        if (!frame.used.count(it.key()))
        {
            m_error = frame.path + "." + it.key() + ": unknown field (or a field this record does not use)";
            return;
        }
    }
}

// Works in `long long` so that one routine serves the signed and unsigned fields up to 4294967295.
// For an `s16` the bounds are -32768 and 32767, and the narrowing cast relies on `integerFromJson`
// having held the number to them. On failure `value` is untouched.
template <class T> void CVelkJsonReader::ioInteger(const char* name, T& value, long long low, long long high)
{
    const Json* v = find(name);
    if (!v)
        return;
    const std::optional<long long> number = integerFromJson(*v, low, high);
    if (!number)
    {
        fail(name, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", found " + v->dump());
        return;
    }
    value = static_cast<T>(*number);
}

void CVelkJsonReader::io(const char* name, irr::s32& value)
{
    ioInteger(name, value, std::numeric_limits<irr::s32>::min(), std::numeric_limits<irr::s32>::max());
}

void CVelkJsonReader::io(const char* name, irr::u32& value)
{
    ioInteger(name, value, 0, std::numeric_limits<irr::u32>::max());
}

void CVelkJsonReader::ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names)
{
    const Json* v = find(name);
    if (!v)
        return;
    // Gathers the accepted spellings while searching, so that a failed search can list them in the
    // error, such as "a", "b".
    std::string spelt;
    for (const SNamedValue* named = names; named->name; ++named)
    {
        if (v->is_string() && v->get_ref<const std::string&>() == named->name)
        {
            value = named->value;
            return;
        }
        spelt += std::string(spelt.empty() ? "" : ", ") + "\"" + named->name + "\"";
    }
    // A string that matched no name must not be tried as a number, hence the `nullopt`. The
    // numbers accepted are not compared with the table, so a value without a name can still be
    // given.
    if (const std::optional<long long> number =
            v->is_string() ? std::nullopt : integerFromJson(*v, 0, std::numeric_limits<irr::s32>::max()))
        value = static_cast<irr::s32>(*number);
    else
        fail(name, "expected " + spelt + " or a number, found " + v->dump());
}

void CVelkJsonReader::ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names)
{
    // Starts from the current value, so an absent key carries it through the wide variable and
    // back unchanged.
    irr::s32 wide = value;
    ioNamedValue(name, wide, names);
    if (failed())
        return;
    // The wide version accepts numbers up to the `s32` maximum, so the byte range has to be
    // checked here: 300 would otherwise be cut to 44.
    if (wide > 255)
        fail(name, "expected a number from 0 to 255, found " + std::to_string(wide));
    else
        value = static_cast<irr::u8>(wide);
}

void CVelkJsonReader::ioTypeCode(const char* name, irr::u32& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (const std::optional<irr::u32> code = typeCodeFromJson(*v))
        value = *code;
    else
        fail(name, "expected an integer from 0 to 4294967295 or a four-character code, found " + v->dump());
}

void CVelkJsonReader::io(const char* name, irr::s16& value)
{
    ioInteger(name, value, std::numeric_limits<irr::s16>::min(), std::numeric_limits<irr::s16>::max());
}

void CVelkJsonReader::io(const char* name, irr::u8& value)
{
    ioInteger(name, value, 0, 255);
}

void CVelkJsonReader::io(const char* name, bool& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (v->is_boolean())
        value = v->get<bool>();
    else
        fail(name, std::string("expected true or false, found ") + v->dump());
}

void CVelkJsonReader::io(const char* name, irr::f32& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (const std::optional<irr::f32> f = floatFromJson(*v))
        value = *f;
    else
        fail(name, describeFloatProblem(*v, "expected a number"));
}

void CVelkJsonReader::io(const char* name, irr::core::stringc& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_string())
    {
        fail(name, std::string("expected a string, found ") + describeJsonKind(*v));
        return;
    }
    const std::string& text = v->get_ref<const std::string&>();
    // The assignment below goes through `c_str()`, which ends at the first zero character, so a
    // text with one inside would be shortened without notice.
    if (std::memchr(text.data(), '\0', text.size()))
    {
        fail(name, "a text cannot hold a zero character");
        return;
    }
    value = text.c_str();
}

void CVelkJsonReader::io(const char* name, irr::core::vector2df& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    // Converted into a local array first, so a bad second number does not leave `value` half
    // changed. The other vector types do the same.
    irr::f32 f[2];
    if (floatsFromJson(*v, f, 2))
        value.set(f[0], f[1]);
    else
        fail(name, describeFloatProblem(*v, "expected an array of 2 numbers [x, y]"));
}

void CVelkJsonReader::io(const char* name, irr::core::vector3df& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    irr::f32 f[3];
    if (floatsFromJson(*v, f, 3))
        value.set(f[0], f[1], f[2]);
    else
        fail(name, describeFloatProblem(*v, "expected an array of 3 numbers [x, y, z]"));
}

void CVelkJsonReader::io(const char* name, irr::core::aabbox3df& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    irr::f32 minEdge[3];
    irr::f32 maxEdge[3];
    // The box is not read through `readObject`, so unknown keys are caught by the size: exactly
    // two keys, both `min` and `max`, leaves no room for a third. The `contains` tests come first
    // because `at` throws on a missing key.
    if (!v->is_object() || v->size() != 2 || !v->contains("min") || !v->contains("max") ||
        !floatsFromJson(v->at("min"), minEdge, 3) || !floatsFromJson(v->at("max"), maxEdge, 3))
    {
        fail(name, describeFloatProblem(*v, "expected a box {\"min\": [x, y, z], \"max\": [x, y, z]}"));
        return;
    }
    value.MinEdge.set(minEdge[0], minEdge[1], minEdge[2]);
    value.MaxEdge.set(maxEdge[0], maxEdge[1], maxEdge[2]);
}

// The text order is x, y, z, w for `ioQuaternionWFirst` as well, which forwards here.
void CVelkJsonReader::io(const char* name, irr::core::quaternion& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    irr::f32 f[4];
    if (floatsFromJson(*v, f, 4))
        value.set(f[0], f[1], f[2], f[3]);
    else
        fail(name, describeFloatProblem(*v, "expected an array of 4 numbers [x, y, z, w]"));
}

void CVelkJsonReader::io(const char* name, irr::core::matrix4& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    irr::f32 f[16];
    if (floatsFromJson(*v, f, 16))
        value.setM(f);
    else
        fail(name, describeFloatProblem(*v, "expected an array of 16 numbers"));
}

void CVelkJsonReader::io(const char* name, irr::video::SColor& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (const std::optional<irr::video::SColor> color = colorFromJson(*v))
        value = *color;
    else
        fail(name, "expected a colour \"#AARRGGBB\", found " + v->dump());
}

// Lets a record check the length before it calls `ioRaw`. Unlike most reads, an absent key is an
// error here. The key is not marked as used, so `ioRaw` must still follow or the key is reported
// as unknown.
bool CVelkJsonReader::canReadRaw(const char* name, irr::u64 bytes)
{
    if (failed() || m_frames.empty())
        return false;
    const auto it = m_frames.back().object->find(name);
    if (it == m_frames.back().object->end())
    {
        fail(name, "expected the " + std::to_string(bytes) + " bytes as base64 text");
        return false;
    }
    const std::optional<std::string> decoded =
        it->is_string() ? base64Decode(it->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded)
        fail(name, "expected base64 text");
    else if (decoded->size() != bytes)
        fail(name, "expected " + std::to_string(bytes) + " bytes, found " + std::to_string(decoded->size()));
    return decoded && decoded->size() == bytes;
}

size_t CVelkJsonReader::ioRaw(const char* name, void* data, size_t bytes)
{
    // Cleared first, so the buffer holds zeros, not its earlier content, when the key is absent or
    // the value is bad. An absent key thus does not keep the old value here.
    std::memset(data, 0, bytes);
    const Json* v = find(name);
    if (!v)
        return 0;
    const std::optional<std::string> decoded =
        v->is_string() ? base64Decode(v->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded)
    {
        fail(name, "expected base64 text");
        return 0;
    }
    if (decoded->size() != bytes)
    {
        fail(name, "expected " + std::to_string(bytes) + " bytes, found " + std::to_string(decoded->size()));
        return 0;
    }
    // The sizes are equal by now, so the copy fills the buffer exactly.
    std::memcpy(data, decoded->data(), bytes);
    return bytes;
}

// Turns both a missing loader and a null result into an error on field `name`, so a null return
// means that `failed()` holds.
irr::video::ITexture* CVelkJsonReader::loadTexture(const char* name, const std::string& file)
{
    if (!m_textureLoader)
    {
        fail(name, "textures cannot be loaded here");
        return nullptr;
    }
    std::string error;
    irr::video::ITexture* texture = m_textureLoader(file, error);
    if (!texture)
        fail(name, error.empty() ? "cannot load texture " + file : error);
    return texture;
}

void CVelkJsonReader::ioTexture(const char* name, irr::video::ITexture*& texture)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_string())
    {
        fail(name, std::string("expected a file name, found ") + describeJsonKind(*v));
        return;
    }
    const std::string& text = v->get_ref<const std::string&>();
    // An empty name clears the texture, while an absent key leaves it as it was.
    texture = text.empty() ? nullptr : loadTexture(name, text);
}

void CVelkJsonReader::ioTextureName(const char* name, irr::core::stringc& value)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_string())
    {
        fail(name, std::string("expected a file name, found ") + describeJsonKind(*v));
        return;
    }
    const std::string& text = v->get_ref<const std::string&>();
    // The texture is loaded only to prove that the name can be resolved; what is stored is the
    // name.
    if (!text.empty() && !loadTexture(name, text))
        return;
    value = text.c_str();
}

void CVelkJsonReader::ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_array())
    {
        fail(name, std::string("expected an array of file names, found ") + describeJsonKind(*v));
        return;
    }
    // Filled apart and assigned at the end, so a bad entry leaves the caller's list unchanged.
    irr::core::array<irr::video::ITexture*> read;
    read.reallocate(static_cast<irr::u32>(v->size()));
    for (size_t i = 0; i < v->size(); ++i)
    {
        const std::string entry = std::string(name) + "[" + std::to_string(i) + "]";
        if (!(*v)[i].is_string())
        {
            fail(entry, std::string("expected a file name, found ") + describeJsonKind((*v)[i]));
            return;
        }
        const std::string& text = (*v)[i].get_ref<const std::string&>();
        // An empty name is pushed as null, so later entries keep their places: ["a", "", "b"]
        // gives three entries with null in the middle.
        irr::video::ITexture* texture = nullptr;
        if (!text.empty())
        {
            texture = loadTexture(entry.c_str(), text);
            if (!texture)
                return;
        }
        read.push_back(texture);
    }
    textures = read;
}

void CVelkJsonReader::ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body)
{
    const Json* v = find(name);
    if (failed())
        return;
    // An absent group still runs its body, over the empty object, so that the body's own defaults
    // and checks apply. The path is built before the new frame is pushed and therefore starts from
    // the enclosing object.
    readObject(v ? *v : EMPTY_OBJECT, pathOf(name), [&] { body(*this); });
}

void CVelkJsonReader::ioStaticMesh(const char* name, irr::scene::SMesh*& mesh)
{
    // Tested first because `ioGroup` would run the body for an absent key as well; here absence
    // leaves `mesh` alone.
    if (find(name))
        ioGroup(name, [&](velk::CVelkArchive& a) { describeMeshText(a, mesh, nullptr, m_meshLoader); });
}

void CVelkJsonReader::ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_array())
    {
        fail(name, std::string("expected an array of [x, y, z] arrays, found ") + describeJsonKind(*v));
        return;
    }
    irr::core::array<irr::core::vector3df> read;
    read.reallocate(static_cast<irr::u32>(v->size()));
    for (size_t i = 0; i < v->size(); ++i)
    {
        irr::f32 f[3];
        if (!floatsFromJson((*v)[i], f, 3))
        {
            fail(std::string(name) + "[" + std::to_string(i) + "]",
                 describeFloatProblem((*v)[i], "expected an array of 3 numbers [x, y, z]"));
            return;
        }
        read.push_back(irr::core::vector3df(f[0], f[1], f[2]));
    }
    values = read;
}

void CVelkJsonReader::ioChunks(const std::vector<velk::SChunkKind>& kinds)
{
    // Chunks are read in the order of `kinds`, whatever the order of the keys in the JSON.
    for (const velk::SChunkKind& kind : kinds)
    {
        const Json* v = find(kind.name);
        if (failed())
            return;
        const std::string path = pathOf(kind.name);
        if (!kind.repeated)
        {
            // Where presence carries meaning, an absent key skips the body; otherwise the body
            // runs over the empty object, as in `ioGroup`.
            if (!v && kind.presenceMatters)
                continue;
            readObject(v ? *v : EMPTY_OBJECT, path, [&] { kind.body(*this, 0); });
            continue;
        }
        if (!v)
            continue;
        if (!v->is_array())
        {
            m_error = path + ": expected an array, found " + describeJsonKind(*v);
            return;
        }
        for (size_t i = 0; i < v->size() && !failed(); ++i)
        {
            const irr::u32 index = static_cast<irr::u32>(i);
            // Gives the resolver a place for an element it has to build. `element` may refer to
            // it, so it must live until the element has been read.
            Json storage;
            const Json& element = m_resolve ? m_resolve((*v)[i], storage) : (*v)[i];
            const std::string elementPath = path + "[" + std::to_string(i) + "]";
            if (m_observe)
                m_observe(element, elementPath);
            readObject(element, elementPath, [&] { kind.body(*this, index); });
            // The reader owns the description; nothing looks at an element again once it is read.
            if (m_releaseElements)
                const_cast<Json&>((*v)[i]) = Json();
        }
    }
}

void CVelkJsonReader::ioNodeReference(const char* name, irr::s32& id)
{
    const Json* v = find(name);
    if (!v)
        return;
    if (!v->is_string())
    {
        const std::optional<long long> number =
            integerFromJson(*v, std::numeric_limits<irr::s32>::min(), std::numeric_limits<irr::s32>::max());
        if (number)
            id = static_cast<irr::s32>(*number);
        else
            fail(name, "expected the name of a node or its id, found " + v->dump());
        return;
    }
    // Names are resolved only in `endNodeScope`, so outside a scope nothing would ever fill in the
    // id.
    if (m_nodeScopes == 0)
    {
        fail(name, "a node can be named only inside a scene; give its id");
        return;
    }
    // Stores the address of `id`, so that variable must stay in place until the outermost scope
    // ends. Name and path are copied, as the JSON element may be released and the frame popped
    // before then.
    m_pendingReferences.push_back({&id, v->get<std::string>(), pathOf(name)});
}

// Scopes may nest; only the count matters, so that names wait for the outermost scope and can
// refer to nodes outside the inner one.
void CVelkJsonReader::beginNodeScope(irr::scene::ISceneNode*)
{
    ++m_nodeScopes;
}

namespace
{
// Collects every match in the subtree, `node` included, instead of stopping at the first, so that
// the caller can tell a unique name from an ambiguous one.
void collectNamed(irr::scene::ISceneNode* node, const std::string& name,
                  std::vector<irr::scene::ISceneNode*>& found)
{
    if (name == node->getName())
        found.push_back(node);
    for (irr::scene::ISceneNode* child : node->getChildren())
        collectNamed(child, name, found);
}
} // namespace

void CVelkJsonReader::endNodeScope(irr::scene::ISceneNode* root)
{
    if (m_nodeScopes > 0)
        --m_nodeScopes;
    if (m_nodeScopes > 0)
        return;
    std::vector<PendingReference> pending;
    // Empties the member before any early return, so no reference is carried over into the next
    // scene.
    pending.swap(m_pendingReferences);
    for (const PendingReference& reference : pending)
    {
        // Each error below ends the loop at the next pass, so the direct writes to `m_error`
        // cannot replace an earlier message.
        if (failed() || !root)
            return;
        std::vector<irr::scene::ISceneNode*> found;
        collectNamed(root, reference.name, found);
        if (found.empty())
            m_error = reference.path + ": no node of this scene is named \"" + reference.name + "\"";
        else if (found.size() > 1)
            m_error = reference.path + ": " + std::to_string(found.size()) + " nodes are named \"" +
                      reference.name + "\"; name the one meant by its id";
        else if (found[0]->getID() == -1)
            m_error = reference.path + ": the node \"" + reference.name +
                      "\" has no id; give it one to name it here";
        else
            *reference.id = found[0]->getID();
    }
}

void CVelkJsonReader::ioListFlag(const char* name, bool& present)
{
    // Looks without marking the key as used: the list itself still has to be read by another call,
    // or the key counts as unknown.
    present = !failed() && !m_frames.empty() && m_frames.back().object->contains(name);
}

// The numeric id is ignored because in the text form the key identifies the chunk.
void CVelkJsonReader::ioLeadingChunk(irr::u16, const char* name,
                                     const std::function<void(velk::CVelkArchive&)>& body)
{
    ioGroup(name, body);
}

} // namespace vlkdtools
