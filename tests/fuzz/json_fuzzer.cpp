// libFuzzer target: any bytes as vlkd-build's scene description, read into a document by the JSON
// reader with the same field lists the binary reader runs. No file is read: every texture a
// description names is one small stand-in texture and every mesh file a one-triangle mesh, so that
// reading goes on past them. A document that reads is written out in the binary form.
#include "FuzzSupport.h"

#include "tools/common/CVelkJsonReader.h"
#include "tools/common/JsonValues.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkSerializer.h"

#include <string>

using namespace irr;

namespace
{
video::ITexture* standInTexture()
{
    video::IVideoDriver* driver = fuzzsupport::nullDevice()->getVideoDriver();
    video::ITexture* texture = driver->findTexture("stand-in");
    return texture ? texture : driver->addTexture(core::dimension2du(2, 2), "stand-in");
}

scene::SMesh* standInMesh()
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    const video::SColor white(255, 255, 255, 255);
    buffer->Vertices.push_back(video::S3DVertex(0, 0, 0, 0, 0, -1, white, 0, 0));
    buffer->Vertices.push_back(video::S3DVertex(1, 0, 0, 0, 0, -1, white, 1, 0));
    buffer->Vertices.push_back(video::S3DVertex(0, 1, 0, 0, 0, -1, white, 0, 1));
    for (u16 i = 0; i < 3; ++i)
        buffer->Indices.push_back(i);
    buffer->recalculateBoundingBox();
    scene::SMesh* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::optional<vlkdtools::Json> root =
        vlkdtools::parseJsonText(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!root || !root->is_object())
        return 0;
    velk::CVelkDocument* document = new velk::CVelkDocument(fuzzsupport::nullDevice(), nullptr);
    {
        vlkdtools::CVelkJsonReader reader(*root);
        reader.allowRootKey("embeddedFiles");
        reader.setTextureLoader([](const std::string&, std::string&) { return standInTexture(); });
        reader.setMeshLoader([](const std::string&, const std::string&, std::string&)
                             { return standInMesh(); });
        if (reader.read([&](velk::CVelkArchive& ar) { document->describe(ar); }))
        {
            velk::CVelkSerializer* out = new velk::CVelkSerializer();
            document->serialize(*out);
            out->drop();
        }
    }
    document->drop();
    fuzzsupport::clearDevice();
    return 0;
}
