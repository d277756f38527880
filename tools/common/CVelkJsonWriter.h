#pragma once

#include "tools/common/JsonValues.h"
#include "tools/common/MeshText.h"
#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vlkdtools
{

// Writes records in their text form: every field becomes a key named as the record's field list
// names it, in stored order. Groups, leading chunks and single sub-chunks become nested objects,
// lists of sub-chunks arrays; textures and file names are the names the document stores.
//
// The writer either keeps the whole object (getRoot, takeRoot) or, given a text sink, writes the text
// formatJson would give for it as it goes: every field straight into a buffer of text that goes to
// the sink a piece at a time, so a document of any size needs room for no more than that piece.
class CVelkJsonWriter : public velk::CVelkArchive
{
public:
    // Takes the next piece of text; false when it cannot be written (the writer then stops writing).
    using TextSink = std::function<bool(const char* text, size_t size)>;

    CVelkJsonWriter();

    void setMeshExtractor(MeshExtractor extractor) { m_meshExtractor = std::move(extractor); }

    // Streams the text to `sink` from now on; set before anything is written. Nothing is built per
    // field then: every value is written as text as it comes.
    void streamTo(TextSink sink);
    // Writes the rest of the root object and the final line break to the sink; false when the sink
    // failed at any point.
    bool finishStream();

    // The object written so far (without what was streamed out).
    const Json& getRoot() const { return m_frames.front().object; }
    Json takeRoot();

    bool isReading() const override { return false; }
    void io(const char* name, irr::s32& value) override { putInteger(name, value); }
    void io(const char* name, irr::u32& value) override { putInteger(name, value); }
    void io(const char* name, irr::s16& value) override { putInteger(name, value); }
    void io(const char* name, irr::u8& value) override { putInteger(name, value); }
    void io(const char* name, bool& value) override;
    void io(const char* name, irr::f32& value) override;
    void io(const char* name, irr::core::stringc& value) override
    {
        putText(name, value.c_str(), std::strlen(value.c_str()));
    }
    void io(const char* name, irr::core::vector2df& value) override;
    void io(const char* name, irr::core::vector3df& value) override;
    void io(const char* name, irr::core::aabbox3df& value) override;
    void io(const char* name, irr::core::quaternion& value) override;
    void io(const char* name, irr::core::matrix4& value) override;
    void io(const char* name, irr::video::SColor& value) override;
    void ioQuaternionWFirst(const char* name, irr::core::quaternion& value) override { io(name, value); }
    void ioReserved(const char*) override {}
    void ioFlagWord(const char* name, bool& value) override { io(name, value); }
    void ioTypeCode(const char* name, irr::u32& code) override;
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
    // An empty array stands for a list that is there but empty. When streaming, the list that the
    // flag announces must come next, as key `name` of the same object: it then takes the flag's place.
    void ioListFlag(const char* name, bool& present) override;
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
    // An object being built (when not streaming).
    struct SFrame
    {
        Json object = Json::object();
    };
    // An object or array being streamed: its opening bracket is written, and maybe some of its keys
    // or elements. Its closing bracket is indented by twice its depth.
    struct STextFrame
    {
        bool isList = false;
        bool anyWritten = false;
    };

    bool streaming() const { return static_cast<bool>(m_sink); }
    // Streaming: starts key `name` of the current object, or (`name` null) the next element of the
    // current list, up to where its value goes.
    void startValue(const char* name);
    // Streaming: opens an object or an array as the next value, and closes the innermost one.
    void openText(const char* name, bool isList);
    void closeText();
    // Streaming: writes an announced list that did not come as the empty array it stands for.
    void writePendingList();
    // Streaming: hands the text written so far to the sink once there is enough of it.
    void flushText(bool always);
    // Streaming: where the next `size` bytes of text go; done(end) takes them up to `end`.
    char* room(size_t size)
    {
        if (m_used + size > m_out.size())
            m_out.resize(std::max(2 * m_out.size(), m_used + size));
        return m_out.data() + m_used;
    }
    void done(const char* end) { m_used = static_cast<size_t>(end - m_out.data()); }
    void put(const char* text, size_t size) { done(std::copy(text, text + size, room(size))); }
    void put(char c)
    {
        char* at = room(1);
        *at = c;
        done(at + 1);
    }
    // Streaming: `text` as a JSON string.
    void putQuoted(const char* text, size_t size);

    template <class T> void putInteger(const char* name, T value);
    void putText(const char* name, const char* text, size_t size);
    void putFloats(const char* name, const irr::f32* values, int count);
    void putBox(const char* name, const irr::core::aabbox3df& box);

    // The objects being built, outermost first.
    std::vector<SFrame> m_frames;
    // The objects and arrays being streamed, outermost (the root) first.
    std::vector<STextFrame> m_text;
    // The text not handed to the sink yet: `m_used` bytes of `m_out`, which is kept at its size.
    std::vector<char> m_out;
    size_t m_used = 0;
    TextSink m_sink;
    bool m_sinkFailed = false;
    // An announced list (ioListFlag) not written yet, and the depth of the object it belongs to.
    const char* m_pendingList = nullptr;
    size_t m_pendingDepth = 0;
    MeshExtractor m_meshExtractor;
    // Names that references may use for node ids in the scene being written, by id; the names are
    // those of the scene's nodes, which outlive the scope.
    struct SNodeName
    {
        irr::s32 id;
        const char* name;
    };
    std::vector<SNodeName> m_nodeNames;
};

} // namespace vlkdtools
