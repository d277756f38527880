#include "velklib/document/MeshRecords.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/engine/FiniteVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

using namespace irr;

namespace velk
{
namespace
{
// Vertex chunks are the engine's vertex arrays byte for byte, so they are read and written whole.
static_assert(sizeof(video::S3DVertex) == 36, "standard vertex chunks hold 36-byte vertices");
// The second coordinate pair adds two floats to the standard vertex: 36 + 8 = 44.
static_assert(sizeof(video::S3DVertex2TCoords) == 44, "two-coordinate vertex chunks hold 44-byte vertices");
// Tangent and binormal add two vectors of three floats: 36 + 24 = 60.
static_assert(sizeof(video::S3DVertexTangents) == 60, "tangent vertex chunks hold 60-byte vertices");

// 16-bit indices reach this many vertices.
constexpr u32 MAX_INDEXED_VERTICES = 65536;

// The parts of one mesh buffer record, as read or as about to be written. On writing the arrays
// view the engine buffer's own memory.
struct SBufferRecord
{
    core::aabbox3df box;
    video::SMaterial material;
    // On writing this decides whether an index chunk is written; on reading it tells that one was
    // met, even an empty one.
    bool hasIndices = false;
    core::array<u16> indices;
    // Writing sets one of these three flags. Reading can set several, since a record may hold
    // chunks of more than one format; static and skinned buffers then choose differently between
    // them.
    bool hasStandard = false;
    bool has2TCoords = false;
    bool hasTangents = false;
    core::array<video::S3DVertex> standard;
    core::array<video::S3DVertex2TCoords> twoTCoords;
    core::array<video::S3DVertexTangents> tangents;
    // The format of the last vertex chunk read (-1: none), which decides a skinned buffer's format.
    s32 lastVertexType = -1;
    // Noted while the arrays are read: the highest index and whether each format's positions are
    // all finite.
    u16 highestIndex = 0;
    // These start out true, so a format without vertices counts as finite and each block can only
    // turn its flag off.
    bool standardFinite = true;
    bool twoTCoordsFinite = true;
    bool tangentsFinite = true;
};

// Makes the array a window on memory it does not own. It stays valid only while the engine buffer
// lives and keeps its arrays where they are.
template <class T> void viewArray(core::array<T>& target, void* data, u32 count)
{
    // The last argument leaves the memory to its owner; with true, the array's destructor would
    // free the engine buffer's vertices or indices.
    target.set_pointer(static_cast<T*>(data), count, false, false);
}

// Whether every position is finite, without a branch per vertex: a coordinate is infinite or
// undefined when its exponent is all ones, and only then does adding one to the exponent carry
// into the sign bit.
template <class V> bool positionsFinite(const V* vertices, u32 count)
{
    // Masking drops the sign, so negative coordinates do not disturb the test. 1.0 has the
    // exponent bits 0x3F800000 and gives 0x40000000; the largest finite exponent, 0x7F000000,
    // gives 0x7F800000; infinity, 0x7F800000, gives 0x80000000 and so sets the top bit.
    constexpr u32 EXPONENT = 0x7F800000;
    constexpr u32 EXPONENT_ONE = 0x00800000;
    u32 carries = 0;
    for (u32 v = 0; v < count; ++v)
    {
        u32 bits[3];
        static_assert(sizeof bits == sizeof(core::vector3df), "positions are three packed floats");
        // Copying the bytes is the defined way to see a float's bits; reading them through a cast
        // pointer would break the aliasing rules.
        std::memcpy(bits, &vertices[v].Pos, sizeof bits);
        // The sums are gathered with OR, so one bad coordinate leaves the top bit set whatever
        // follows it.
        carries |= ((bits[0] & EXPONENT) + EXPONENT_ONE) | ((bits[1] & EXPONENT) + EXPONENT_ONE) |
                   ((bits[2] & EXPONENT) + EXPONENT_ONE);
    }
    return (carries & 0x80000000u) == 0;
}

// What `ioChunkArray` calls for each block of vertices as it arrives: notes whether all positions
// are finite.
auto notingFinite(bool& finite)
{
    // The flag is held by reference and must outlive the returned function. Once it is false, the
    // short circuit skips the scan of later blocks.
    return [&finite](const auto* first, u32 count) { finite = finite && positionsFinite(first, count); };
}

// Notes the highest of each block of indices as it arrives.
auto notingHighest(u16& highest)
{
    // Continues from the value already in `highest`, so the result covers all blocks together.
    // With no indices it stays 0, which looks the same as a lone index 0; keepDrawableTriangles
    // therefore asks for emptiness separately.
    return [&highest](const u16* first, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            highest = std::max(highest, first[i]);
    };
}

// Keeps, in their order, the whole triangles of the record whose three indices name existing
// vertices at finite positions: the software renderer never finishes a triangle with an infinite or
// undefined corner. What the arrays held was noted as they were read (the highest index, whether
// the positions are all `finite`), so a sound buffer is not looked at again: its arrays have long
// left the cache.
template <class V>
void keepDrawableTriangles(SBufferRecord& record, const core::array<V>& vertices, bool finite)
{
    // `vertices` must be the array these indices refer to, and `finite` the note taken for that
    // same format.
    core::array<u16>& indices = record.indices;
    const u16 highest = record.highestIndex;
    const u32 vertexCount = vertices.size();
    // Rounds down to whole triangles: 8 indices give 6, and the last two are dropped.
    const u32 whole = indices.size() / 3 * 3;
    // The test for emptiness matters when there are no vertices either: highest is then 0, and 0 <
    // 0 would send an empty buffer down the slow path.
    if (finite && (indices.empty() || highest < vertexCount))
    {
        indices.set_used(whole);
        return;
    }
    // Each vertex is tested once here, however many triangles share it.
    std::vector<bool> drawable(vertexCount);
    for (u32 v = 0; v < vertexCount; ++v)
        drawable[v] = isFinite(vertices[v].Pos);
    // The range test has to come first, since it guards the subscript after it.
    auto usable = [&](u16 index) { return index < vertexCount && drawable[index]; };
    // Kept triangles are moved down in place. `kept` never passes `i`, so nothing is overwritten
    // before it is read. If the second of three triangles fails, indices 6 to 8 move to 3 to 5 and
    // 6 indices remain.
    u32 kept = 0;
    for (u32 i = 0; i < whole; i += 3)
    {
        if (usable(indices[i]) && usable(indices[i + 1]) && usable(indices[i + 2]))
        {
            indices[kept] = indices[i];
            indices[kept + 1] = indices[i + 1];
            indices[kept + 2] = indices[i + 2];
            kept += 3;
        }
    }
    indices.set_used(kept);
}

// Prepares a record for writing. A null buffer leaves the record at its defaults, which is written
// as a box and a material with no index or vertex chunk.
void fillRecord(scene::IMeshBuffer* buffer, SBufferRecord& record)
{
    if (!buffer)
        return;
    record.box = buffer->getBoundingBox();
    record.material = buffer->getMaterial();
    // Set even when the count is zero, so a real buffer is written with an index chunk in any
    // case.
    record.hasIndices = true;
    const u32 indexCount = buffer->getIndexCount();
    if (buffer->getIndexType() == video::EIT_16BIT)
    {
        viewArray(record.indices, buffer->getIndices(), indexCount);
    }
    else
    {
        // The format only has 16-bit indices; triangles that reach further cannot be stored here.
        const u32* wide = reinterpret_cast<const u32*>(buffer->getIndices());
        // Room for all whole triangles is taken at once; this array owns its memory, unlike the
        // 16-bit view above.
        record.indices.reallocate(indexCount / 3 * 3);
        for (u32 i = 0; i + 2 < indexCount; i += 3)
        {
            // A triangle is kept or dropped as a whole. Leaving out a single index would shift all
            // later ones and regroup the corners into different triangles. Indices up to 65535
            // pass, so a buffer of at most 65536 vertices loses none of its valid triangles here.
            if (wide[i] < MAX_INDEXED_VERTICES && wide[i + 1] < MAX_INDEXED_VERTICES &&
                wide[i + 2] < MAX_INDEXED_VERTICES)
            {
                for (u32 k = 0; k < 3; ++k)
                    record.indices.push_back(static_cast<u16>(wide[i + k]));
            }
        }
    }
    const u32 vertexCount = buffer->getVertexCount();
    // Exactly one format is flagged, so one vertex chunk is written. A type other than the two
    // named ones is viewed as standard vertices.
    switch (buffer->getVertexType())
    {
    case video::EVT_2TCOORDS:
        record.has2TCoords = true;
        viewArray(record.twoTCoords, buffer->getVertices(), vertexCount);
        break;
    case video::EVT_TANGENTS:
        record.hasTangents = true;
        viewArray(record.tangents, buffer->getVertices(), vertexCount);
        break;
    default:
        record.hasStandard = true;
        viewArray(record.standard, buffer->getVertices(), vertexCount);
        break;
    }
}

// Describes the record in either direction. The counts in the chunk list come from the record's
// flags and say what to write; on reading, the callbacks set those flags as chunks arrive.
void describeBufferRecord(CVelkArchive& ar, SBufferRecord& record)
{
    ar.io("box", record.box);
    // Of several chunks of one kind, the first counts.
    ar.ioChunks({
        {VCID_MATERIAL, "material", false, 1,
         [&](CVelkArchive& a, u32 index)
         {
             if (index == 0)
                 describeMaterial(a, record.material);
         }},
        {VCID_INDICES, "indices", false, record.hasIndices ? 1u : 0u,
         [&](CVelkArchive& a, u32 index)
         {
             // Returning before the array is touched also keeps highestIndex true to the array
             // that was kept.
             if (index > 0)
                 return;
             record.hasIndices = true;
             ioChunkArray(a, "values", record.indices, notingHighest(record.highestIndex));
         }},
        {VCID_VERTICES_STANDARD, "vertices", false, record.hasStandard ? 1u : 0u,
         [&](CVelkArchive& a, u32 index)
         {
             // Set before the test for repeats, so a repeated chunk still counts for the format
             // although its vertices are ignored. Standard, tangents, standard ends as standard,
             // with the vertices of the first chunk.
             record.lastVertexType = video::EVT_STANDARD;
             if (index > 0)
                 return;
             record.hasStandard = true;
             ioChunkArray(a, "values", record.standard, notingFinite(record.standardFinite));
         }},
        {VCID_VERTICES_2TCOORDS, "vertices2TCoords", false, record.has2TCoords ? 1u : 0u,
         [&](CVelkArchive& a, u32 index)
         {
             record.lastVertexType = video::EVT_2TCOORDS;
             if (index > 0)
                 return;
             record.has2TCoords = true;
             ioChunkArray(a, "values", record.twoTCoords, notingFinite(record.twoTCoordsFinite));
         }},
        {VCID_VERTICES_TANGENTS, "verticesTangents", false, record.hasTangents ? 1u : 0u,
         [&](CVelkArchive& a, u32 index)
         {
             // As with the other two formats, the type is noted even when the chunk's content is
             // passed over.
             record.lastVertexType = video::EVT_TANGENTS;
             if (index > 0)
                 return;
             record.hasTangents = true;
             ioChunkArray(a, "values", record.tangents, notingFinite(record.tangentsFinite));
         }},
    });
}

// Builds an engine buffer by swapping the arrays out of the record, so large arrays are not copied
// and the record is spent afterwards. The caller owns the one reference of the result. Without
// vertices there is no buffer, and null is returned.
template <class V>
scene::IMeshBuffer* makeStaticBuffer(SBufferRecord& record, core::array<V>& vertices, bool finite)
{
    if (vertices.empty())
        return nullptr;
    scene::CMeshBuffer<V>* buffer = new scene::CMeshBuffer<V>();
    buffer->Vertices.swap(vertices);
    // The vertices have already left the record, so the filter is given the buffer's own array. It
    // works on the record's indices and must run before they are swapped away.
    keepDrawableTriangles(record, buffer->Vertices, finite);
    buffer->Indices.swap(record.indices);
    buffer->Material = record.material;
    // The stored box is taken over as it is, not computed from the vertices.
    buffer->BoundingBox = record.box;
    return buffer;
}

// With several formats present, the order standard, two coordinates, tangents decides, not the
// order of the chunks. A format whose chunk was present but empty is still chosen and gives null.
scene::IMeshBuffer* makeStaticBuffer(SBufferRecord& record)
{
    if (record.hasStandard)
        return makeStaticBuffer(record, record.standard, record.standardFinite);
    if (record.has2TCoords)
        return makeStaticBuffer(record, record.twoTCoords, record.twoTCoordsFinite);
    if (record.hasTangents)
        return makeStaticBuffer(record, record.tangents, record.tangentsFinite);
    return nullptr;
}

// Cuts a buffer with 32-bit indices into buffers that 16-bit indices can address, triangle by triangle.
template <class V>
void appendSplitBuffers(scene::IMeshBuffer* source, std::vector<scene::IMeshBuffer*>& parts)
{
    // Both casts rest on the caller: V must match the buffer's vertex type, and the indices must
    // be 32-bit.
    const V* vertices = static_cast<const V*>(source->getVertices());
    const u32* indices = reinterpret_cast<const u32*>(source->getIndices());
    const u32 vertexCount = source->getVertexCount();
    const u32 whole = source->getIndexCount() / 3 * 3;
    // For each source vertex, its number in the current part, or -1 while the part does not have
    // it.
    std::vector<s32> local(vertexCount, -1);
    // Lists the entries of `local` in use, so that starting a new part resets just those instead
    // of the whole table.
    std::vector<u32> mapped;
    scene::CMeshBuffer<V>* part = nullptr;
    for (u32 i = 0; i < whole; i += 3)
    {
        const u32 triangle[3] = {indices[i], indices[i + 1], indices[i + 2]};
        // Indices that reach past the vertices would read outside both the table and the source
        // array.
        if (triangle[0] >= vertexCount || triangle[1] >= vertexCount || triangle[2] >= vertexCount)
            continue;
        // Counts the different vertices this triangle would add. For the corners 7, 7, 9, none of
        // them in the part yet, that is 2, because the second 7 repeats the first.
        u32 fresh = 0;
        for (u32 k = 0; k < 3; ++k)
        {
            const bool repeated =
                (k > 0 && triangle[k] == triangle[0]) || (k > 1 && triangle[k] == triangle[1]);
            if (local[triangle[k]] < 0 && !repeated)
                ++fresh;
        }
        // Checked before anything is added, so a triangle is never spread over two parts. A part
        // of 65534 vertices takes 2 more and is exactly full; with 3 new ones the sum is 65537 and
        // a new part begins.
        if (!part || part->Vertices.size() + fresh > MAX_INDEXED_VERTICES)
        {
            // Numbers from the previous part mean nothing in the next one. A vertex used by both
            // is copied into both.
            for (u32 v : mapped)
                local[v] = -1;
            mapped.clear();
            part = new scene::CMeshBuffer<V>();
            part->Material = source->getMaterial();
            // The reference from `new` passes to the list. A part is made only when a triangle is
            // about to go in, so none stays empty.
            parts.push_back(part);
        }
        for (u32 k = 0; k < 3; ++k)
        {
            // A corner repeated within the triangle finds the number its first occurrence has just
            // set, so it is added once.
            if (local[triangle[k]] < 0)
            {
                local[triangle[k]] = static_cast<s32>(part->Vertices.size());
                part->Vertices.push_back(vertices[triangle[k]]);
                mapped.push_back(triangle[k]);
            }
            // The cast loses nothing: a part holds at most 65536 vertices, so the highest number
            // is 65535.
            part->Indices.push_back(static_cast<u16>(local[triangle[k]]));
        }
    }
    // Each part covers just a portion of the source, so its box is computed from its own vertices.
    for (scene::IMeshBuffer* made : parts)
        made->recalculateBoundingBox();
}

// The buffers a mesh is written as, each with a reference that the caller drops.
std::vector<scene::IMeshBuffer*> storableBuffers(scene::IMesh* mesh)
{
    std::vector<scene::IMeshBuffer*> buffers;
    for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
    {
        scene::IMeshBuffer* buffer = mesh->getMeshBuffer(i);
        if (!buffer)
            continue;
        // 32-bit buffers with few enough vertices are not split; fillRecord narrows their indices
        // instead.
        if (buffer->getIndexType() == video::EIT_32BIT && buffer->getVertexCount() > MAX_INDEXED_VERTICES)
        {
            std::vector<scene::IMeshBuffer*> parts;
            switch (buffer->getVertexType())
            {
            case video::EVT_2TCOORDS:
                appendSplitBuffers<video::S3DVertex2TCoords>(buffer, parts);
                break;
            case video::EVT_TANGENTS:
                appendSplitBuffers<video::S3DVertexTangents>(buffer, parts);
                break;
            default:
                appendSplitBuffers<video::S3DVertex>(buffer, parts);
                break;
            }
            buffers.insert(buffers.end(), parts.begin(), parts.end());
            continue;
        }
        // The split parts arrive with a reference of their own. Taking one here lets the caller
        // drop each entry alike.
        buffer->grab();
        buffers.push_back(buffer);
    }
    return buffers;
}

// A counted list inside a joint record: an int32 count, then the items. On reading, the count can
// promise no more items than the rest of the chunk holds.
template <class T, class Body>
void ioCountedList(CVelkArchive& ar, const char* countName, const char* itemName, core::array<T>& items,
                   u32 storedItemBytes, Body body)
{
    // When writing, this is the true length. When reading, it is replaced by the number from the
    // record, which is not trusted until it has been limited below.
    s32 count = static_cast<s32>(items.size());
    ar.io(countName, count);
    if (ar.isReading())
    {
        // `storedItemBytes` must be the size `body` reads for one item. With 40 bytes left and 16
        // per item, a count of 1000 is cut to 2; a negative count gives an empty list.
        const u32 fits = ar.bytesLeftInChunk() / storedItemBytes;
        const u32 wanted = count > 0 ? std::min(static_cast<u32>(count), fits) : 0;
        items.clear();
        items.reallocate(wanted);
        for (u32 i = 0; i < wanted; ++i)
            items.push_back(T());
    }
    // Runs over the items really held, not over `count`, so a limited list reads no further than
    // its limit.
    for (u32 i = 0; i < items.size(); ++i)
        ar.ioGroup(itemName, [&](CVelkArchive& a) { body(a, items[i]); });
}

// The order of these five lists is the layout of the record. The sizes passed along follow from
// the fields: 4 for a number, 16 for a frame and three floats, 20 for a frame and four floats, 10
// for a 16-bit buffer number, a vertex number and a strength.
void describeJointLists(CVelkArchive& ar, scene::ISkinnedMesh::SJoint& joint)
{
    ioCountedList(ar, "attachedBufferCount", "attachedBuffer", joint.AttachedMeshes, 4,
                  [](CVelkArchive& a, u32& v)
                  {
                      // The number is stored signed, and the casts keep its bits: -1 comes back as
                      // 0xFFFFFFFF, which keepUsableJointData later removes because no buffer has
                      // that number.
                      s32 number = static_cast<s32>(v);
                      a.io("buffer", number);
                      v = static_cast<u32>(number);
                  });
    ioCountedList(ar, "positionKeyCount", "positionKey", joint.PositionKeys, 16,
                  [](CVelkArchive& a, scene::ISkinnedMesh::SPositionKey& key)
                  {
                      a.io("frame", key.frame);
                      a.io("position", key.position);
                  });
    ioCountedList(ar, "scaleKeyCount", "scaleKey", joint.ScaleKeys, 16,
                  [](CVelkArchive& a, scene::ISkinnedMesh::SScaleKey& key)
                  {
                      a.io("frame", key.frame);
                      a.io("scale", key.scale);
                  });
    ioCountedList(ar, "rotationKeyCount", "rotationKey", joint.RotationKeys, 20,
                  [](CVelkArchive& a, scene::ISkinnedMesh::SRotationKey& key)
                  {
                      a.io("frame", key.frame);
                      a.ioQuaternionWFirst("rotation", key.rotation);
                  });
    ioCountedList(ar, "weightCount", "weight", joint.Weights, 10,
                  [](CVelkArchive& a, scene::ISkinnedMesh::SWeight& w)
                  {
                      // Same round trip in 16 bits: buffer 40000 is stored as -25536 and read back
                      // as 40000.
                      s16 buffer = static_cast<s16>(w.buffer_id);
                      a.io("buffer", buffer);
                      w.buffer_id = static_cast<u16>(buffer);
                      a.io("vertex", w.vertex_id);
                      a.io("strength", w.strength);
                  });
}

// Joint numbers as written: every parent before its children, so that a reader can attach each joint
// to one it has already made.
std::vector<u32> jointWriteOrder(const core::array<scene::ISkinnedMesh::SJoint*>& joints,
                                 std::vector<s32>& parents)
{
    // The result gives, for each written number, the joint's place in `joints`; `parents` receives
    // the written number of its parent, or -1 for a root. If joint 1 is the parent of 0 and 2, the
    // order is 1, 2, 0 and the parents are -1, 0, 0.
    const u32 count = joints.size();
    std::unordered_map<const scene::ISkinnedMesh::SJoint*, u32> indexOf;
    for (u32 j = 0; j < count; ++j)
        indexOf.emplace(joints[j], j);
    std::vector<s32> parentOf(count, -1);
    for (u32 p = 0; p < count; ++p)
    {
        for (u32 c = 0; c < joints[p]->Children.size(); ++c)
        {
            const auto child = indexOf.find(joints[p]->Children[c]);
            // Children that are not in the mesh's joint list are ignored. If two joints claim the
            // same child, the later one becomes its parent.
            if (child != indexOf.end())
                parentOf[child->second] = static_cast<s32>(p);
        }
    }
    std::vector<u32> order;
    std::vector<bool> placed(count, false);
    // Parents first, keeping the engine's order wherever it already allows that.
    while (order.size() < count)
    {
        // Each pass places the joints whose parent is already placed; a joint listed before its
        // parent waits for a later pass.
        const size_t before = order.size();
        for (u32 j = 0; j < count; ++j)
        {
            if (!placed[j] && (parentOf[j] < 0 || placed[static_cast<u32>(parentOf[j])]))
            {
                placed[j] = true;
                order.push_back(j);
            }
        }
        // A pass that places nothing means the remaining joints hang in or below a ring of
        // parents. Without this stop the loop would not end; those joints are left out of the
        // order.
        if (order.size() == before)
            break;
    }
    std::vector<s32> numberOf(count, -1);
    for (u32 n = 0; n < order.size(); ++n)
        numberOf[order[n]] = static_cast<s32>(n);
    parents.clear();
    // A parent was placed before its child, so its entry in numberOf is set by now.
    for (u32 j : order)
        parents.push_back(parentOf[j] < 0 ? -1 : numberOf[static_cast<u32>(parentOf[j])]);
    return order;
}

// Removes items in place and keeps the order of the rest. `kept` is at most `i`, so each item is
// tested before its place can be overwritten.
template <class T, class Keep> void keepIf(core::array<T>& items, Keep keep)
{
    u32 kept = 0;
    for (u32 i = 0; i < items.size(); ++i)
    {
        if (keep(items[i]))
            items[kept++] = items[i];
    }
    items.set_used(kept);
}

using velk::isFinite;

bool isFinite(const core::matrix4& m)
{
    for (u32 i = 0; i < 16; ++i)
    {
        if (!std::isfinite(m[i]))
            return false;
    }
    return true;
}

// Leaves out what names a buffer or vertex the mesh does not have (skinning would reach outside the
// mesh's arrays) and what is not a finite number (it would spread to the skinned vertices, which
// the software renderer never finishes drawing).
void keepUsableJointData(scene::ISkinnedMesh* mesh)
{
    using Joint = scene::ISkinnedMesh::SJoint;
    // Needs the final buffers and vertex counts, so it runs after all chunks are read, whatever
    // order they came in.
    const core::array<scene::SSkinMeshBuffer*>& buffers = mesh->getMeshBuffers();
    const core::array<Joint*>& joints = mesh->getAllJoints();
    for (u32 j = 0; j < joints.size(); ++j)
    {
        Joint* joint = joints[j];
        // The joint itself stays, with an identity matrix, because its children still hang from
        // it.
        if (!isFinite(joint->LocalMatrix))
            joint->LocalMatrix.makeIdentity();
        if (!isFinite(joint->GlobalInversedMatrix))
            joint->GlobalInversedMatrix.makeIdentity();
        keepIf(joint->AttachedMeshes, [&](u32 buffer) { return buffer < buffers.size(); });
        keepIf(joint->Weights,
               [&](const scene::ISkinnedMesh::SWeight& w)
               {
                   // The order of these tests matters: the buffer number is checked before it is
                   // used as a subscript, and the vertex number is held against the count of that
                   // buffer.
                   return w.buffer_id < buffers.size() &&
                          w.vertex_id < buffers[w.buffer_id]->getVertexCount() && std::isfinite(w.strength);
               });
        keepIf(joint->PositionKeys, [](const scene::ISkinnedMesh::SPositionKey& key)
               { return std::isfinite(key.frame) && isFinite(key.position); });
        keepIf(joint->ScaleKeys, [](const scene::ISkinnedMesh::SScaleKey& key)
               { return std::isfinite(key.frame) && isFinite(key.scale); });
        keepIf(joint->RotationKeys,
               [](const scene::ISkinnedMesh::SRotationKey& key)
               {
                   const core::quaternion& q = key.rotation;
                   return std::isfinite(key.frame) && std::isfinite(q.X) && std::isfinite(q.Y) &&
                          std::isfinite(q.Z) && std::isfinite(q.W);
               });
    }
}

// A record with neither indices nor vertices adds no buffer, so the buffers after it move up by
// one; joints name buffers by their place among those made.
void addSkinnedBuffer(scene::ISkinnedMesh* mesh, SBufferRecord& record)
{
    // The buffer comes into being with its first index or vertex chunk.
    if (!record.hasIndices && record.lastVertexType < 0)
        return;
    scene::SSkinMeshBuffer* buffer = mesh->addMeshBuffer();
    // All three arrays are handed over, though only the one matching VertexType is in use.
    buffer->Vertices_Standard.swap(record.standard);
    buffer->Vertices_2TCoords.swap(record.twoTCoords);
    buffer->Vertices_Tangents.swap(record.tangents);
    // With indices but no vertex chunk, the buffer becomes a standard one without vertices, and
    // the filter below then removes all of its triangles.
    buffer->VertexType = record.lastVertexType < 0 ? video::EVT_STANDARD
                                                   : static_cast<video::E_VERTEX_TYPE>(record.lastVertexType);
    switch (buffer->VertexType)
    {
    case video::EVT_2TCOORDS:
        keepDrawableTriangles(record, buffer->Vertices_2TCoords, record.twoTCoordsFinite);
        break;
    case video::EVT_TANGENTS:
        keepDrawableTriangles(record, buffer->Vertices_Tangents, record.tangentsFinite);
        break;
    default:
        keepDrawableTriangles(record, buffer->Vertices_Standard, record.standardFinite);
        break;
    }
    buffer->Indices.swap(record.indices);
    buffer->Material = record.material;
    // The stored box is used as read, as for static buffers.
    buffer->setBoundingBox(record.box);
}
} // namespace

// Reading replaces the caller's buffer: the old one is dropped and the pointer receives a new one
// with one reference, or null when the record had no usable vertices. Writing leaves the pointer
// alone.
void describeMeshBuffer(CVelkArchive& ar, scene::IMeshBuffer*& buffer)
{
    SBufferRecord record;
    // The record may view the buffer's memory from here on, so the buffer must not change or go
    // away until the record is written.
    if (!ar.isReading())
        fillRecord(buffer, record);
    describeBufferRecord(ar, record);
    if (!ar.isReading())
        return;
    if (buffer)
        buffer->drop();
    buffer = makeStaticBuffer(record);
}

// Reading drops the mesh passed in and hands back a new one whose reference belongs to the caller.
// Writing accepts null and stores an empty mesh.
void describeStaticMesh(CVelkArchive& ar, scene::SMesh*& mesh)
{
    const bool reading = ar.isReading();
    if (reading)
    {
        if (mesh)
            mesh->drop();
        mesh = new scene::SMesh();
    }
    scene::SMesh empty;
    scene::SMesh* source = mesh ? mesh : &empty;
    ar.io("box", source->BoundingBox);
    std::vector<scene::IMeshBuffer*> buffers;
    // On reading the list stays empty; the buffers go straight into the mesh.
    if (!reading)
        buffers = storableBuffers(source);
    ar.ioChunks({{VCID_MESH_BUFFER, "buffers", true, static_cast<u32>(buffers.size()),
                  [&](CVelkArchive& a, u32 index)
                  {
                      if (!reading)
                      {
                          describeMeshBuffer(a, buffers[index]);
                          return;
                      }
                      scene::IMeshBuffer* buffer = nullptr;
                      describeMeshBuffer(a, buffer);
                      if (buffer)
                      {
                          // The mesh takes its own reference, so the one from creation is dropped
                          // and the mesh is the only owner.
                          mesh->addMeshBuffer(buffer);
                          buffer->drop();
                      }
                  }}});
    // Gives back the references from storableBuffers, which also frees the parts made for
    // splitting.
    for (scene::IMeshBuffer* buffer : buffers)
        buffer->drop();
}

// The one place that sets a range's layout. Whole meshes, the animation reader and the byte-level
// rewrite all go through it and so stay in step.
void describeNamedRange(CVelkArchive& ar, SNamedAnimationRange& range)
{
    ar.io("name", range.name);
    ar.io("begin", range.begin);
    ar.io("end", range.end);
    ar.io("speed", range.speed);
}

// Fills or writes an existing mesh. With null nothing is read or written, not even the reserved
// field.
void describeSkinnedMesh(CVelkArchive& ar, scene::ISkinnedMesh* mesh)
{
    const bool reading = ar.isReading();
    if (!mesh)
        return;

    ar.ioReserved("reserved");
    f32 speed = getMeshAnimationSpeed(mesh);
    ar.io("animationSpeed", speed);
    if (reading)
        setMeshAnimationSpeed(mesh, speed);

    // References rather than copies, so the joint limit below sees the list grow with each joint
    // that is added.
    core::array<scene::SSkinMeshBuffer*>& buffers = mesh->getMeshBuffers();
    core::array<scene::ISkinnedMesh::SJoint*>& joints = mesh->getAllJoints();
    std::vector<s32> parents;
    std::vector<u32> order;
    if (!reading)
        order = jointWriteOrder(joints, parents);
    // Reading: the joint each record made (null for one left out) and its depth.
    std::vector<scene::ISkinnedMesh::SJoint*> made;
    // Runs parallel to `made`, and both are indexed by record number. A joint left out still takes
    // an entry, so later parent numbers keep pointing at the right record.
    std::vector<u32> depths;

    ar.ioChunks({
        {VCID_MESH_BUFFER, "buffers", true, buffers.size(),
         [&](CVelkArchive& a, u32 index)
         {
             // A fresh record for each buffer, so flags and notes do not carry over from the one
             // before.
             SBufferRecord record;
             if (!reading)
                 fillRecord(buffers[index], record);
             describeBufferRecord(a, record);
             if (reading)
                 addSkinnedBuffer(mesh, record);
         }},
        {VCID_JOINT, "joints", true, static_cast<u32>(order.size()),
         [&](CVelkArchive& a, u32 index)
         {
             // `index` is the written number; `order` turns it into the engine's joint. When
             // reading there is no joint until its parent is known, so the fields go through local
             // values.
             scene::ISkinnedMesh::SJoint* joint = reading ? nullptr : joints[order[index]];
             core::stringc name = joint ? joint->Name : core::stringc();
             core::matrix4 local = joint ? joint->LocalMatrix : core::matrix4();
             core::matrix4 inversed = joint ? joint->GlobalInversedMatrix : core::matrix4();
             s32 parent = joint ? parents[index] : -1;
             a.io("name", name);
             a.io("localMatrix", local);
             a.io("globalInversedMatrix", inversed);
             a.io("parent", parent);
             if (reading)
             {
                 // Only a joint made earlier can be a parent; anything else makes a root joint.
                 const bool known = parent >= 0 && static_cast<size_t>(parent) < made.size();
                 scene::ISkinnedMesh::SJoint* parentJoint =
                     known ? made[static_cast<size_t>(parent)] : nullptr;
                 // Roots have depth 0, so the deepest joint accepted lies at VELK_MAX_JOINT_DEPTH
                 // - 1.
                 const u32 depth = parentJoint ? depths[static_cast<size_t>(parent)] + 1 : 0;
                 // Past the limits, and below a joint left out, joints are left out: the records go
                 // unread.
                 if ((known && !parentJoint) || depth >= VELK_MAX_JOINT_DEPTH ||
                     joints.size() >= VELK_MAX_JOINTS)
                 {
                     // The null entry makes joints naming this one as parent drop out as well. If
                     // record 2 is left out, record 3 below it goes too, while record 4 below
                     // record 0 is still made.
                     made.push_back(nullptr);
                     depths.push_back(0);
                     return;
                 }
                 joint = mesh->addJoint(parentJoint);
                 joint->Name = name;
                 joint->LocalMatrix = local;
                 joint->GlobalInversedMatrix = inversed;
                 made.push_back(joint);
                 depths.push_back(depth);
             }
             // The lists are read directly into the joint, so this must follow its creation.
             describeJointLists(a, *joint);
         }},
        {VCID_NAMED_ANIMATION, "namedAnimations", true, getNamedRangeCount(mesh),
         [&](CVelkArchive& a, u32 index)
         {
             SNamedAnimationRange range;
             if (!reading)
                 range = *getNamedRange(mesh, index);
             describeNamedRange(a, range);
             if (reading)
                 addNamedRange(mesh, range.name.c_str(), range.begin, range.end)->speed = range.speed;
         }},
    });

    if (reading)
    {
        // Must come before finalize, which prepares the skinning from these weights, keys and
        // matrices.
        keepUsableJointData(mesh);
        mesh->finalize();
    }
}

// Takes just the animation part from a skinned mesh record, without building a mesh. It is for
// reading only, hence the chunk count of 0. Ranges are appended to what `ranges` already holds.
void readSkinnedMeshAnimation(CVelkArchive& ar, f32& speed, std::vector<SNamedAnimationRange>& ranges)
{
    ar.ioReserved("reserved");
    ar.io("animationSpeed", speed);
    ar.ioChunks({{VCID_NAMED_ANIMATION, "namedAnimations", true, 0,
                  [&](CVelkArchive& a, u32)
                  {
                      SNamedAnimationRange range;
                      describeNamedRange(a, range);
                      ranges.push_back(range);
                  }}});
}

// Returns a copy of the record with a new speed, new ranges or both. A null pointer keeps what is
// stored, whereas an empty list of ranges removes the stored ones. A record too short for its two
// leading fields comes back unchanged.
std::vector<u8> withSkinnedMeshAnimation(const std::vector<u8>& record, const f32* speed,
                                         const std::vector<SNamedAnimationRange>* ranges)
{
    // The record: a reserved int32, the speed, then chunks up to its end.
    constexpr size_t FIRST_CHUNK = 8;
    if (record.size() < FIRST_CHUNK)
        return record;
    CVelkSerializer out;
    out.writeBytes(record.data(), 4);
    if (speed)
        out.writeFloat(*speed);
    else
        out.writeBytes(record.data() + 4, 4);
    size_t at = FIRST_CHUNK;
    // Walks the chunks by their headers alone. `next` is always beyond `at`, so even a chunk of
    // length 0 moves the walk forward.
    while (at < record.size())
    {
        // A damaged tail (a header cut short, a length past the end) is kept as it is.
        size_t next = record.size();
        u16 id = 0;
        if (record.size() - at >= VELK_CHUNK_HEADER_SIZE)
        {
            // The header is put together byte by byte, lowest first, so the result does not depend
            // on the machine: 0x34, 0x12 gives 0x1234.
            id = static_cast<u16>(record[at] | (record[at + 1] << 8));
            const u32 length = static_cast<u32>(record[at + 2]) | (static_cast<u32>(record[at + 3]) << 8) |
                               (static_cast<u32>(record[at + 4]) << 16) |
                               (static_cast<u32>(record[at + 5]) << 24);
            // A length that reaches past the record is cut at its end, so the copy below stays
            // inside the bytes.
            next = std::min<size_t>(record.size(), at + VELK_CHUNK_HEADER_SIZE + length);
        }
        // Chunks other than replaced ranges are copied byte for byte, in their order, including
        // kinds this code does not know.
        if (!(ranges && id == VCID_NAMED_ANIMATION))
            out.writeBytes(record.data() + at, next - at);
        at = next;
    }
    if (ranges)
    {
        // A copy of each range, because describeNamedRange takes a reference it could write to and
        // the list is const.
        for (SNamedAnimationRange range : *ranges)
        {
            out.beginChunk(VCID_NAMED_ANIMATION);
            describeNamedRange(out, range);
            out.endChunk();
        }
    }
    return out.getBytes();
}

// Gathers the mesh's buffers in a temporary SMesh, the type describeStaticMesh works on. The
// buffers are shared, not copied: the temporary holds references and drops them when it goes. A
// null mesh gives the record of an empty one.
std::vector<u8> writeStaticMeshRecord(scene::IMesh* mesh)
{
    scene::SMesh copy;
    if (mesh)
    {
        copy.BoundingBox = mesh->getBoundingBox();
        for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
            copy.addMeshBuffer(mesh->getMeshBuffer(i));
    }
    CVelkSerializer out;
    // describeStaticMesh takes the pointer by reference, so it needs a variable; in writing it is
    // not replaced.
    scene::SMesh* record = &copy;
    describeStaticMesh(out, record);
    return out.getBytes();
}

// With a null mesh nothing is written, unlike the static case, which still yields a box.
std::vector<u8> writeSkinnedMeshRecord(scene::ISkinnedMesh* mesh)
{
    CVelkSerializer out;
    describeSkinnedMesh(out, mesh);
    return out.getBytes();
}

// Describes the mesh at the archive's current place; the name is not passed on, so no group of
// that name is opened here.
void CVelkArchive::ioStaticMesh(const char*, scene::SMesh*& mesh)
{
    describeStaticMesh(*this, mesh);
}

} // namespace velk
