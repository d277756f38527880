/*
 * Reads and writes the text form of a static mesh with one set of archive calls for both
 * directions. describeMeshText first settles which mesh to work on, extracting it to a file when
 * writing and loading the named file when reading, and then hands its buffers to
 * describeBufferText. Boxes and materials go into the mesh, while vertex types and counts are
 * compared with it and a difference is reported.
 */
#include "tools/common/MeshText.h"

#include "tools/common/JsonValues.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/MaterialRecord.h"

namespace vlkdtools
{
namespace
{

void describeBufferText(velk::CVelkArchive& ar, irr::scene::IMeshBuffer* buffer)
{
    const bool reading = ar.isReading();
    const std::string vertexType = vertexTypeName(buffer->getVertexType());
    irr::core::stringc givenType = vertexType.c_str();
    ar.io("vertexType", givenType);
    if (reading && givenType != vertexType.c_str())
        ar.reportBadValue("vertexType", "the mesh file's buffer has vertex type \"" + vertexType + "\"");
    irr::u32 vertices = buffer->getVertexCount();
    ar.io("vertices", vertices);
    if (reading && vertices != buffer->getVertexCount())
        ar.reportBadValue("vertices", "the mesh file's buffer has " +
                                          std::to_string(buffer->getVertexCount()) + " vertices");
    irr::u32 indices = buffer->getIndexCount();
    ar.io("indices", indices);
    if (reading && indices != buffer->getIndexCount())
        ar.reportBadValue("indices", "the mesh file's buffer has " + std::to_string(buffer->getIndexCount()) +
                                         " indices");
    irr::core::aabbox3df box = buffer->getBoundingBox();
    ar.io("boundingBox", box);
    buffer->setBoundingBox(box);
    ar.ioGroup("material", [&](velk::CVelkArchive& a) { velk::describeMaterial(a, buffer->getMaterial()); });
}

} // namespace

void describeMeshText(velk::CVelkArchive& ar, irr::scene::SMesh*& mesh, const MeshExtractor& extract,
                      const MeshLoader& load)
{
    const bool reading = ar.isReading();
    irr::core::stringc file = (!reading && extract && mesh) ? extract(mesh).c_str() : "";
    ar.ioDataFile("file", file);
    irr::core::stringc importer = "auto";
    if (reading)
        ar.io("importer", importer);
    if (reading && !file.empty())
    {
        std::string error;
        irr::scene::SMesh* loaded = load ? load(file.c_str(), importer.c_str(), error) : nullptr;
        if (!loaded)
        {
            ar.reportBadValue("file", error.empty() ? "meshes cannot be loaded here" : error);
            return;
        }
        // The old mesh is released only once the new one is there, so a failed load leaves `mesh`
        // as it was. The reference from `load` passes to `mesh` without another grab.
        if (mesh)
            mesh->drop();
        mesh = loaded;
    }
    // Reading without a file goes on with a mesh the caller passed in, and is an error only when
    // there is none.
    if (!mesh)
    {
        if (reading)
            ar.reportBadValue("", "a mesh needs its \"file\"");
        return;
    }
    ar.io("boundingBox", mesh->BoundingBox);
    const irr::u32 count = mesh->getMeshBufferCount();
    irr::u32 given = 0;
    ar.ioChunks({{velk::VCID_MESH_BUFFER, "buffers", true, count,
                  [&](velk::CVelkArchive& a, irr::u32 index)
                  {
                      // Entries beyond the mesh's buffers are counted too, but touch no buffer:
                      // with 2 buffers and 3 entries, index 2 sets `given` to 3 and the check
                      // below reports it. With no entries it stays 0, which passes.
                      given = index + 1;
                      if (index < count)
                          describeBufferText(a, mesh->getMeshBuffer(index));
                  }}});
    if (reading && given > 0 && given != count)
        ar.reportBadValue("buffers", "expected an array of " + std::to_string(count) +
                                         " buffers, as many as the mesh file holds");
}

} // namespace vlkdtools
