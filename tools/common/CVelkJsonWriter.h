#pragma once

#include "tools/common/JsonValues.h"
#include "tools/common/MeshText.h"
#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vlkdtools
{

// Writes records in their text form: every field becomes a key named as the record's field list
// names it, in stored order. Groups, leading chunks and single sub-chunks become nested objects,
// lists of sub-chunks arrays; textures and file names are the names the document stores.
class CVelkJsonWriter : public velk::CVelkArchive
{
public:
    CVelkJsonWriter();

    void setMeshExtractor(MeshExtractor extractor) { m_meshExtractor = std::move(extractor); }

    // The object written so far.
    const Json& getRoot() const { return m_stack.front(); }
    Json takeRoot();

    bool isReading() const override { return false; }
    void io(const char* name, irr::s32& value) override { current()[name] = value; }
    void io(const char* name, irr::u32& value) override { current()[name] = value; }
    void io(const char* name, irr::s16& value) override { current()[name] = value; }
    void io(const char* name, irr::u8& value) override { current()[name] = value; }
    void io(const char* name, bool& value) override { current()[name] = value; }
    void io(const char* name, irr::f32& value) override { current()[name] = floatToJson(value); }
    void io(const char* name, irr::core::stringc& value) override
    {
        current()[name] = textToJson(value.c_str());
    }
    void io(const char* name, irr::core::vector2df& value) override;
    void io(const char* name, irr::core::vector3df& value) override;
    void io(const char* name, irr::core::aabbox3df& value) override;
    void io(const char* name, irr::core::quaternion& value) override;
    void io(const char* name, irr::core::matrix4& value) override;
    void io(const char* name, irr::video::SColor& value) override { current()[name] = colorToJson(value); }
    void ioQuaternionWFirst(const char* name, irr::core::quaternion& value) override { io(name, value); }
    void ioReserved(const char*) override {}
    void ioFlagWord(const char* name, bool& value) override { io(name, value); }
    void ioTypeCode(const char* name, irr::u32& code) override { current()[name] = typeCodeToJson(code); }
    void ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names) override;
    void ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names) override;
    // Written only when there is a file.
    void ioDataFile(const char* name, irr::core::stringc& file) override
    {
        if (!file.empty())
            io(name, file);
    }
    size_t ioRaw(const char* name, void* data, size_t bytes) override;
    irr::u32 bytesLeftInChunk() const override { return 0; }
    void ioFileName(const char* name, irr::core::stringc& value) override { io(name, value); }
    void ioTexture(const char* name, irr::video::ITexture*& texture) override;
    void ioTextureName(const char* name, irr::core::stringc& value) override { io(name, value); }
    void ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures) override;
    void ioGroup(const char* name, const std::function<void(velk::CVelkArchive&)>& body) override;
    // The mesh's text form (describeMeshText): a summary instead of the vertices, and the file the
    // mesh extractor wrote it to.
    void ioStaticMesh(const char* name, irr::scene::SMesh*& mesh) override;
    void ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values) override;
    // The node's name when it names that node alone in the scene being written, its id otherwise.
    void ioNodeReference(const char* name, irr::s32& id) override;
    void beginNodeScope(irr::scene::ISceneNode* root) override;
    void endNodeScope(irr::scene::ISceneNode* root) override;
    // An empty array stands for a list that is there but empty.
    void ioListFlag(const char* name, bool& present) override
    {
        if (present)
            current()[name] = Json::array();
    }
    void ioChunks(const std::vector<velk::SChunkKind>& kinds) override;
    void ioLeadingChunk(irr::u16 id, const char* name,
                        const std::function<void(velk::CVelkArchive&)>& body) override;

protected:
    Json& current() { return m_stack.back(); }
    // Runs `body` into a new object and returns it.
    Json writeObject(const std::function<void()>& body);

private:
    // The objects being written, outermost first.
    std::vector<Json> m_stack;
    MeshExtractor m_meshExtractor;
    // Names that references may use for node ids in the scene being written.
    std::map<irr::s32, std::string> m_nodeNames;
};

} // namespace vlkdtools
