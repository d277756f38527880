#pragma once

#include "velklib/document/CVelkArchive.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <irrlicht.h>

#include <vector>

namespace velk
{

// The mesh buffer record of a static mesh. Reading sets `buffer` to a new engine mesh buffer of the
// stored vertex format (one reference, the caller's), or to null when the record holds no vertices;
// triangles with an index past the vertices are left out. Writing takes any engine buffer; one whose
// indices are 32-bit is written with 16-bit indices (its vertices must then number at most 65536:
// larger ones are split by `describeStaticMesh`).
void describeMeshBuffer(CVelkArchive& ar, irr::scene::IMeshBuffer*& buffer);

// The static mesh record (content of a mesh data chunk): the mesh's box and its buffers. Reading
// replaces `mesh` (dropping the one it held) with a new mesh owned by the caller; the box is the
// stored one, never recomputed. Writing a null mesh writes an empty one.
void describeStaticMesh(CVelkArchive& ar, irr::scene::SMesh*& mesh);

// A named animation range (payload of a named animation chunk of an animated mesh record).
void describeNamedRange(CVelkArchive& ar, SNamedAnimationRange& range);

// Joints a skinned mesh read from a document may have, and how deep they may nest (a root joint is at
// depth 0): the engine walks joints recursively and finishes a mesh in time quadratic in their number,
// so these keep loading well under a second and within the stack. Joints past them are left out, with
// everything below them.
constexpr irr::u32 VELK_MAX_JOINTS = 4096;
constexpr irr::u32 VELK_MAX_JOINT_DEPTH = 256;

// The animated mesh record (data of an embedded file of the animated mesh kind): animation speed,
// buffers, joints and named animation ranges. Reading fills `mesh`, a new and empty skinned mesh, and
// finishes it (`finalize`); references to
// buffers, vertices or joints that the record does not hold are left out. The lists inside a joint
// record are bounded by the bytes of their chunk, so this record has no text form of its own.
void describeSkinnedMesh(CVelkArchive& ar, irr::scene::ISkinnedMesh* mesh);

// Only the animation speed and the named ranges of an animated mesh record, read without making the
// mesh.
void readSkinnedMeshAnimation(CVelkArchive& ar, irr::f32& speed, std::vector<SNamedAnimationRange>& ranges);

// An animated mesh record with its animation speed and, when `ranges` is given, its named ranges
// replaced; everything else (buffers, vertices, joints) stays byte for byte. A record too short to
// hold a speed comes back unchanged.
std::vector<irr::u8> withSkinnedMeshAnimation(const std::vector<irr::u8>& record, const irr::f32* speed,
                                              const std::vector<SNamedAnimationRange>* ranges);

// The record bytes of a mesh, for embedding and for handing meshes between processes.
std::vector<irr::u8> writeStaticMeshRecord(irr::scene::IMesh* mesh);
std::vector<irr::u8> writeSkinnedMeshRecord(irr::scene::ISkinnedMesh* mesh);

} // namespace velk
