#include "velklib/engine/SceneManagerData.h"

#include <algorithm>
#include <unordered_map>

namespace velk
{
namespace
{
std::unordered_map<const irr::scene::ISceneManager*, SSceneManagerData>& registry()
{
    static std::unordered_map<const irr::scene::ISceneManager*, SSceneManagerData> entries;
    return entries;
}
} // namespace

SSceneManagerData* getSceneManagerData(irr::scene::ISceneManager* smgr)
{
    if (!smgr)
        return nullptr;
    auto& entries = registry();
    auto it = entries.find(smgr);
    if (it == entries.end())
    {
        smgr->grab();
        it = entries.emplace(smgr, SSceneManagerData{}).first;
    }
    return &it->second;
}

SSceneManagerData* findSceneManagerData(const irr::scene::ISceneManager* smgr)
{
    auto& entries = registry();
    auto it = entries.find(smgr);
    return it == entries.end() ? nullptr : &it->second;
}

void removeSceneManagerData(irr::scene::ISceneManager* smgr)
{
    auto& entries = registry();
    auto it = entries.find(smgr);
    if (it == entries.end())
        return;
    entries.erase(it);
    smgr->drop();
}

void setBackgroundColor(irr::scene::ISceneManager* smgr, irr::video::SColor color)
{
    if (SSceneManagerData* data = getSceneManagerData(smgr))
        data->backgroundColor = color;
}

irr::video::SColor getBackgroundColor(const irr::scene::ISceneManager* smgr)
{
    const SSceneManagerData* data = findSceneManagerData(smgr);
    return data ? data->backgroundColor : irr::video::SColor(0);
}

void setSceneStartTime(irr::scene::ISceneManager* smgr, irr::u32 time)
{
    if (SSceneManagerData* data = getSceneManagerData(smgr))
        data->sceneStartTime = time;
}

irr::u32 getSceneStartTime(const irr::scene::ISceneManager* smgr)
{
    const SSceneManagerData* data = findSceneManagerData(smgr);
    return data ? data->sceneStartTime : 0;
}

void registerEventReceiver(irr::scene::ISceneManager* smgr, irr::IEventReceiver* receiver)
{
    SSceneManagerData* data = getSceneManagerData(smgr);
    if (!data || !receiver)
        return;
    auto& list = data->eventReceivers;
    if (std::find(list.begin(), list.end(), receiver) == list.end())
        list.push_back(receiver);
}

void unregisterEventReceiver(irr::scene::ISceneManager* smgr, irr::IEventReceiver* receiver)
{
    SSceneManagerData* data = findSceneManagerData(smgr);
    if (!data)
        return;
    auto& list = data->eventReceivers;
    list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
}

bool postEventFromUser(irr::scene::ISceneManager* smgr, const irr::SEvent& event)
{
    if (!smgr)
        return false;
    if (smgr->postEventFromUser(event))
        return true;
    SSceneManagerData* data = findSceneManagerData(smgr);
    if (!data)
        return false;
    // A receiver may unregister itself while handling the event (and then be destroyed), so walk
    // the live list and only step on when the current entry is still in place.
    auto& list = data->eventReceivers;
    for (size_t i = 0; i < list.size();)
    {
        irr::IEventReceiver* receiver = list[i];
        if (receiver->OnEvent(event))
            return true;
        if (i < list.size() && list[i] == receiver)
            ++i;
    }
    return false;
}

} // namespace velk
