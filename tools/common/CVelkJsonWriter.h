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
//
// The writer either keeps the whole object (getRoot, takeRoot) or, given a text sink, writes the text
// formatJson would give for it as it goes: each element of a list of sub-chunks is written out once
// it is complete, so a document of any size needs room only for the record being written.
class CVelkJsonWriter : public velk::CVelkArchive
{
public:
    // Takes the next piece of text; false when it cannot be written (the writer then stops writing).
    using TextSink = std::function<bool(const char* text, size_t size)>;

    CVelkJsonWriter();

    void setMeshExtractor(MeshExtractor extractor) { m_meshExtractor = std::move(extractor); }

    // Streams the text to `sink` from now on; set before anything is written.
    void streamTo(TextSink sink) { m_sink = std::move(sink); }
    // Writes the rest of the root object and the final line break to the sink; false when the sink
    // failed at any point.
    bool finishStream();

    // The object written so far (without what was streamed out).
    const Json& getRoot() const { return m_frames.front().object; }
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
    Json& current() { return m_frames.back().object; }
    // Runs `body` into a new object and returns it.
    Json writeObject(const std::function<void()>& body);
    // Runs `body` into a new object that becomes key `name` of the current object.
    void writeMember(const char* name, const std::function<void()>& body);

private:
    // An object (or, when streaming, a list) being written. Its indentation is twice its depth.
    struct SFrame
    {
        // The keys not yet written out.
        Json object = Json::object();
        // Its key in the enclosing object; empty for list elements and the root.
        std::string key;
        bool isList = false;
        // Streaming: its opening bracket is written, and so is at least one of its keys or elements.
        bool opened = false;
        bool anyWritten = false;
    };

    void emit(const std::string& text);
    void emitIndent(size_t depth);
    // Streaming: writes the opening of frame `depth` and of the frames around it.
    void open(size_t depth);
    // Streaming: writes out the keys that frame `depth` (opened) holds.
    void flushKeys(size_t depth);
    // Streaming: the innermost frame ends; writes its rest and its closing bracket.
    void closeFrame();
    // Streaming: a list of `count` sub-chunk objects as key `name` of the current object.
    void streamList(const char* name, irr::u32 count, const velk::SChunkKind& kind);

    // The objects being written, outermost first.
    std::vector<SFrame> m_frames;
    TextSink m_sink;
    std::string m_text;
    bool m_sinkFailed = false;
    MeshExtractor m_meshExtractor;
    // Names that references may use for node ids in the scene being written.
    std::map<irr::s32, std::string> m_nodeNames;
};

} // namespace vlkdtools
