#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

class CVelkDeserializer;
class CVelkSerializer;

// An entry of data the scene editor keeps with a node; the player reads, copies and writes it.
class IVelkMetaDataEntry : public virtual irr::IReferenceCounted
{
public:
    virtual irr::s32 getEntryType() const = 0;
    virtual void serialize(CVelkSerializer& out) = 0;
    virtual void deserialize(CVelkDeserializer& in) = 0;
    // A new entry with the same content; the caller owns the reference.
    virtual IVelkMetaDataEntry* createCopy() const = 0;
    // The entry's record (after its entry type), for reading and writing alike.
    virtual void describe(CVelkArchive& ar) = 0;
};

class IVelkMetaDataContainer
{
public:
    virtual ~IVelkMetaDataContainer() = default;

    virtual irr::u32 getEntryCount() const = 0;
    virtual IVelkMetaDataEntry* getEntry(irr::s32 index) const = 0;
    virtual void addEntry(IVelkMetaDataEntry* entry) = 0;
    virtual void removeEntry(IVelkMetaDataEntry* entry) = 0;
    virtual IVelkMetaDataEntry* createEntry(irr::s32 entryType) = 0;
    // Writes the whole metadata chunk (id 31) with its entry chunks.
    virtual void writeEntries(CVelkSerializer& out) = 0;
    // Reads the content of a metadata chunk whose header was just read.
    virtual void readEntries(CVelkDeserializer& in) = 0;
    virtual void copyEntriesFrom(const IVelkMetaDataContainer* other) = 0;
    // The content of the metadata chunk (its entry chunks), for reading and writing alike.
    virtual void describeEntries(CVelkArchive& ar) = 0;
};

} // namespace velk
