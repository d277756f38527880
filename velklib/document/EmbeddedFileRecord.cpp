/*
 * Lists an embedded file's header fields once for every kind of archive; the kind goes through a
 * name table ended by a null name.
 */
#include "velklib/document/EmbeddedFileRecord.h"

#include "velklib/document/CVelkDeserializer.h"

namespace velk
{

void describeEmbeddedFile(CVelkArchive& ar, SEmbeddedFile& file)
{
    static const CVelkArchive::SNamedValue KINDS[] = {
        {VEK_IMAGE, "image"}, {VEK_SOUND, "sound"}, {VEK_ANIMATED_MESH, "animatedMesh"}, {0, nullptr}};
    ar.ioNamedValue("kind", file.kind, KINDS);
    ar.io("name", file.name);
    ar.io("size", file.size);
    ar.ioDataFile("file", file.file);
}

} // namespace velk
