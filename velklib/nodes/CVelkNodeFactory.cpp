#include "velklib/nodes/NodeRecords.h"

using namespace irr;

namespace velk
{

scene::ISceneNode* createProductNode(const SNodeRecordFields& fields, scene::ISceneNode* parent,
                                     scene::ISceneManager* smgr)
{
    (void)parent;
    (void)smgr;
    switch (static_cast<u32>(fields.type))
    {
    default:
        return nullptr;
    }
}

} // namespace velk
