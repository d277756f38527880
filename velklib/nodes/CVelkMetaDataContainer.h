/*
 * Gives a class that derives from it a ready-made list of metadata entries, from adding and lookup
 * to storing and copying between containers.
 */
#pragma once

#include "velklib/nodes/IVelkMetaDataContainer.h"

#include <irrlicht.h>

namespace velk
{

// An ordered list of metadata entries; every entry is held by one reference of the container.
class CVelkMetaDataContainer : public IVelkMetaDataContainer
{
public:
    CVelkMetaDataContainer() = default;
    ~CVelkMetaDataContainer() override;

    // A member-wise copy would duplicate the pointers without taking references, and both
    // destructors would then drop the same entries.
    CVelkMetaDataContainer(const CVelkMetaDataContainer&) = delete;
    CVelkMetaDataContainer& operator=(const CVelkMetaDataContainer&) = delete;

    irr::u32 getEntryCount() const override { return m_entries.size(); }
    IVelkMetaDataEntry* getEntry(irr::s32 index) const override;
    void addEntry(IVelkMetaDataEntry* entry) override;
    void removeEntry(IVelkMetaDataEntry* entry) override;
    IVelkMetaDataEntry* createEntry(irr::s32 entryType) override;
    void writeEntries(CVelkSerializer& out) override;
    void readEntries(CVelkDeserializer& in) override;
    void copyEntriesFrom(const IVelkMetaDataContainer* other) override;
    void describeEntries(CVelkArchive& ar) override;

private:
    void removeAllEntries();

    // Never contains null, because addEntry refuses it; the loops rely on this.
    irr::core::array<IVelkMetaDataEntry*> m_entries;
};

} // namespace velk
