/*
 * Keeps a reference-counted list of metadata entries and moves it to and from a document. Writing
 * and reading both go through describeEntries, which handles one chunk per entry: writeEntries
 * opens and closes the outer chunk around it, while readEntries runs it inside the chunk body.
 * Each place in the list owns one reference, which addEntry takes and removeEntry or
 * removeAllEntries gives back.
 */
#include "velklib/nodes/CVelkMetaDataContainer.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkMetaDataEntryRoomMesh.h"

using namespace irr;

namespace velk
{

CVelkMetaDataContainer::~CVelkMetaDataContainer()
{
    removeAllEntries();
}

void CVelkMetaDataContainer::removeAllEntries()
{
    for (u32 i = 0; i < m_entries.size(); ++i)
        m_entries[i]->drop();
    m_entries.clear();
}

IVelkMetaDataEntry* CVelkMetaDataContainer::getEntry(s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_entries.size())
        return nullptr;
    return m_entries[static_cast<u32>(index)];
}

void CVelkMetaDataContainer::addEntry(IVelkMetaDataEntry* entry)
{
    if (!entry)
        return;
    entry->grab();
    m_entries.push_back(entry);
}

void CVelkMetaDataContainer::removeEntry(IVelkMetaDataEntry* entry)
{
    for (u32 i = 0; i < m_entries.size(); ++i)
    {
        if (m_entries[i] == entry)
        {
            // Erased before the drop, which may free the entry, so the list never holds a dead
            // pointer. An entry added twice loses just its first place.
            m_entries.erase(i);
            entry->drop();
            return;
        }
    }
}

IVelkMetaDataEntry* CVelkMetaDataContainer::createEntry(s32 entryType)
{
    if (entryType == 0)
        return new CVelkMetaDataEntryRoomMesh();
    return nullptr;
}

void CVelkMetaDataContainer::writeEntries(CVelkSerializer& out)
{
    out.beginChunk(VCID_METADATA);
    describeEntries(out);
    out.endChunk();
}

void CVelkMetaDataContainer::readEntries(CVelkDeserializer& in)
{
    in.readChunkBody([&] { describeEntries(in); });
}

void CVelkMetaDataContainer::copyEntriesFrom(const IVelkMetaDataContainer* other)
{
    if (!other || other == this)
        return;
    removeAllEntries();
    // The entries are shared, not duplicated: a change made to one through either container shows
    // in the other.
    for (u32 i = 0; i < other->getEntryCount(); ++i)
        addEntry(other->getEntry(static_cast<s32>(i)));
}

void CVelkMetaDataContainer::describeEntries(CVelkArchive& ar)
{
    ar.ioChunks({{VCID_METADATA_ENTRY, "entries", true, ar.isReading() ? 0u : m_entries.size(),
                  [&](CVelkArchive& a, u32 index)
                  {
                      if (!a.isReading())
                      {
                          s32 type = m_entries[index]->getEntryType();
                          a.io("entryType", type);
                          m_entries[index]->describe(a);
                          return;
                      }
                      // Zero is a real type, so starting at -1 makes a read that delivers nothing
                      // create no entry.
                      s32 type = -1;
                      a.io("entryType", type);
                      IVelkMetaDataEntry* entry = createEntry(type);
                      if (!entry)
                          return;
                      entry->describe(a);
                      // Goes after the entries already in the list; the drop then gives up the
                      // reference from createEntry.
                      addEntry(entry);
                      entry->drop();
                  }}});
}

} // namespace velk
