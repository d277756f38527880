#pragma once

#include "tools/common/JsonValues.h"
#include "tools/common/MeshText.h"
#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vlkdtools
{

// Reads records from their text form: the same field lists that read and write the binary document
// run over a JSON object. A key that is absent keeps the field's current value, so a description
// names only what differs from the defaults; an absent sub-record reads as the record with every
// field at its default. A key that no field reads is an error: a misspelt field must not vanish
// silently. After the first error every further read does nothing.
class CVelkJsonReader : public velk::CVelkArchive
{
public:
    // Finds or loads the texture stored under `name`; null with `error` set when it cannot.
    using TextureLoader = std::function<irr::video::ITexture*(const std::string& name, std::string& error)>;

    explicit CVelkJsonReader(const Json& root);
    // Takes the description over and lets each element of a list go once it is read, so that the
    // description and what is read from it need not both be held whole.
    explicit CVelkJsonReader(Json&& root);

    void setTextureLoader(TextureLoader loader) { m_textureLoader = std::move(loader); }
    void setMeshLoader(MeshLoader loader) { m_meshLoader = std::move(loader); }
    // Turns each list element into what it stands for before it is read (see CDescriptionFile).
    void setElementResolver(ElementResolver resolve) { m_resolve = std::move(resolve); }
    // Sees each list element, with its JSON path, just before it is read (after it was resolved).
    using ElementObserver = std::function<void(const Json& element, const std::string& path)>;
    void setElementObserver(ElementObserver observe) { m_observe = std::move(observe); }
    // A key of the root object that the caller reads itself, so it is not reported as unknown.
    void allowRootKey(const std::string& key) { m_rootKeys.insert(key); }

    // Runs `body` over the root object. False after an error (see getError()).
    bool read(const std::function<void(velk::CVelkArchive&)>& body);
    bool failed() const { return !m_error.empty(); }
    // "JSON.PATH: message", for example "$.scenes[0].header.background: expected a colour ...".
    const std::string& getError() const { return m_error; }
    // The JSON path of the object being read ("$.scenes[0].sceneGraph.root").
    std::string currentPath() const { return pathOf(""); }
    // Reports a bad value of field `name` of the object being read (the object itself for "").
    void fail(const std::string& name, const std::string& message);
    void reportBadValue(const char* name, const std::string& message) override { fail(name, message); }

    bool isReading() const override { return true; }
    void io(const char* name, irr::s32& value) override;
    void io(const char* name, irr::u32& value) override;
    void io(const char* name, irr::s16& value) override;
    void io(const char* name, irr::u8& value) override;
    void io(const char* name, bool& value) override;
    void io(const char* name, irr::f32& value) override;
    void io(const char* name, irr::core::stringc& value) override;
    void io(const char* name, irr::core::vector2df& value) override;
    void io(const char* name, irr::core::vector3df& value) override;
    void io(const char* name, irr::core::aabbox3df& value) override;
    void io(const char* name, irr::core::quaternion& value) override;
    void io(const char* name, irr::core::matrix4& value) override;
    void io(const char* name, irr::video::SColor& value) override;
    void ioQuaternionWFirst(const char* name, irr::core::quaternion& value) override { io(name, value); }
    void ioReserved(const char*) override {}
    void ioFlagWord(const char* name, bool& value) override { io(name, value); }
    // A number or the code's four characters.
    void ioTypeCode(const char* name, irr::u32& code) override;
    // One of the names or a number from 0.
    void ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names) override;
    void ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names) override;
    void ioDataFile(const char* name, irr::core::stringc& file) override { io(name, file); }
    size_t ioRaw(const char* name, void* data, size_t bytes) override;
    irr::u32 bytesLeftInChunk() const override { return 0; }
    // True when the value is base64 text of exactly `bytes` bytes; otherwise reports it.
    bool canReadRaw(const char* name, irr::u64 bytes) override;
    void ioFileName(const char* name, irr::core::stringc& value) override { io(name, value); }
    void ioTexture(const char* name, irr::video::ITexture*& texture) override;
    void ioTextureName(const char* name, irr::core::stringc& value) override;
    // An array of file names; an empty name is an empty entry.
    void ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures) override;
    void ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body) override;
    // The mesh's text form (describeMeshText), imported through the mesh loader.
    void ioStaticMesh(const char* name, irr::scene::SMesh*& mesh) override;
    // An array of [x, y, z] arrays.
    void ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values) override;
    // A node id, or the name of a node of the scene being read: names are resolved to ids when the
    // scene ends, so a reference may name a node that comes later.
    void ioNodeReference(const char* name, irr::s32& id) override;
    void beginNodeScope(irr::scene::ISceneNode* root) override;
    void endNodeScope(irr::scene::ISceneNode* root) override;
    // The list is there when its key is.
    void ioListFlag(const char* name, bool& present) override;
    void ioChunks(const std::vector<velk::SChunkKind>& kinds) override;
    void ioLeadingChunk(irr::u16 id, const char* name,
                        const std::function<void(velk::CVelkArchive&)>& body) override;

private:
    struct Frame
    {
        const Json* object;
        std::string path;
        std::set<std::string> used;
    };

    // The value of key `name` of the current object, marked as read; null when absent or after an error.
    const Json* find(const char* name);
    std::string pathOf(const std::string& name) const;
    // Runs `body` over `object` (which must be an object) as a nested record at `path`.
    void readObject(const Json& object, const std::string& path, const std::function<void()>& body);
    void checkUnknownKeys(const Frame& frame);
    template <class T> void ioInteger(const char* name, T& value, long long low, long long high);
    irr::video::ITexture* loadTexture(const char* name, const std::string& file);

    // A node reference by name waiting for the end of its scene.
    struct PendingReference
    {
        irr::s32* id;
        std::string name;
        std::string path;
    };
    std::vector<PendingReference> m_pendingReferences;
    irr::u32 m_nodeScopes = 0;

    Json m_owned;
    const Json& m_root;
    bool m_releaseElements = false;
    std::vector<Frame> m_frames;
    std::set<std::string> m_rootKeys;
    std::string m_error;
    TextureLoader m_textureLoader;
    ElementResolver m_resolve;
    ElementObserver m_observe;
    MeshLoader m_meshLoader;
    static const Json EMPTY_OBJECT;
};

} // namespace vlkdtools
