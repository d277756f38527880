/*
 * Runs an action list at a real-time interval. Each call of animateNode compares the clock with
 * m_lastRun, which the constructor sets, so a clone starts its own count. The interval and list
 * travel through clones, attributes and the archive record, but m_lastRun does not.
 */
#include "velklib/behaviours/CVelkAnimatorTimer.h"

using namespace irr;

namespace velk
{

CVelkAnimatorTimer::CVelkAnimatorTimer(scene::ISceneManager* smgr) : m_smgr(smgr), m_lastRun(realTimeNow()) {}

CVelkAnimatorTimer::~CVelkAnimatorTimer()
{
    holdActionList(m_action, nullptr);
}

void CVelkAnimatorTimer::animateNode(scene::ISceneNode* node, u32)
{
    if (!node || !m_smgr || m_interval <= 0 || isEditorScene(m_smgr) || isNewThisFrame(node))
        return;
    const u32 now = realTimeNow();
    // The unsigned difference stays right when the clock wraps. The interval must be exceeded: at
    // 5000, a run at 1000 allows the next at 6001.
    if (now - m_lastRun <= static_cast<u32>(m_interval))
        return;
    // Stamped before the run, since the actions may take this timer away.
    m_lastRun = now;
    runActionList(m_action, node, m_smgr);
}

scene::ISceneNodeAnimator* CVelkAnimatorTimer::createClone(scene::ISceneNode*,
                                                           scene::ISceneManager* newManager)
{
    auto* copy = new CVelkAnimatorTimer(newManager ? newManager : m_smgr);
    copy->m_interval = m_interval;
    IVelkActionList* list = copyActionList(m_action);
    copy->setAction(list);
    // setAction holds its own reference, so the creating one is given up.
    if (list)
        list->drop();
    return copy;
}

void CVelkAnimatorTimer::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addInt("IntervalMS", m_interval);
    exportActionList(out, "Action", m_action);
}

void CVelkAnimatorTimer::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("IntervalMS"))
        m_interval = in->getAttributeAsInt("IntervalMS");
    importActionList(in, "Action", m_action);
}

void CVelkAnimatorTimer::describe(CVelkArchive& ar)
{
    ar.io("intervalMs", m_interval);
    ar.ioReserved("reserved");
    describeActionListField(ar, "action", m_action);
}

} // namespace velk
