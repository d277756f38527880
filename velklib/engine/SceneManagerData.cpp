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
    // The entry goes first: a behaviour released here may look for it while it is destroyed.
    std::vector<irr::scene::ISceneNodeAnimator*> receivers = std::move(it->second.eventReceivers);
    std::vector<irr::scene::ISceneNode*> overlays = std::move(it->second.overlays);
    entries.erase(it);
    for (irr::scene::ISceneNodeAnimator* receiver : receivers)
        receiver->drop();
    for (irr::scene::ISceneNode* overlay : overlays)
        overlay->drop();
    smgr->drop();
}

void registerOverlay(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* overlay)
{
    SSceneManagerData* data = getSceneManagerData(smgr);
    if (!data || !overlay)
        return;
    overlay->grab();
    data->overlays.push_back(overlay);
}

void drawOverlays(irr::scene::ISceneManager* smgr)
{
    SSceneManagerData* data = findSceneManagerData(smgr);
    if (!data || data->overlays.empty())
        return;
    std::vector<irr::scene::ISceneNode*> overlays;
    overlays.swap(data->overlays);
    if (irr::video::IVideoDriver* driver = smgr->getVideoDriver())
    {
        // Overlays draw in 2D over whatever the 3D passes left in the material state.
        driver->setTransform(irr::video::ETS_WORLD, irr::core::IdentityMatrix);
        for (irr::scene::ISceneNode* overlay : overlays)
            overlay->render();
    }
    for (irr::scene::ISceneNode* overlay : overlays)
        overlay->drop();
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

void registerEventReceiver(irr::scene::ISceneManager* smgr, irr::scene::ISceneNodeAnimator* receiver)
{
    SSceneManagerData* data = getSceneManagerData(smgr);
    if (!data || !receiver)
        return;
    auto& list = data->eventReceivers;
    if (std::find(list.begin(), list.end(), receiver) != list.end())
        return;
    receiver->grab();
    list.push_back(receiver);
}

void unregisterEventReceiver(irr::scene::ISceneManager* smgr, irr::scene::ISceneNodeAnimator* receiver)
{
    SSceneManagerData* data = findSceneManagerData(smgr);
    if (!data || !receiver)
        return;
    auto& list = data->eventReceivers;
    const auto removed = std::count(list.begin(), list.end(), receiver);
    list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
    for (auto i = removed; i > 0; --i)
        receiver->drop();
}

namespace
{
// Lets go of the receivers whose only holder is the registry.
void releaseUnheldReceivers(SSceneManagerData& data)
{
    auto& list = data.eventReceivers;
    std::vector<irr::scene::ISceneNodeAnimator*> unheld;
    for (irr::scene::ISceneNodeAnimator* receiver : list)
    {
        // One reference per entry: a receiver listed once and held once is held by nobody else.
        if (receiver->getReferenceCount() == 1)
            unheld.push_back(receiver);
    }
    if (unheld.empty())
        return;
    // Out of the list first: a receiver being destroyed may look for itself in it.
    for (irr::scene::ISceneNodeAnimator* receiver : unheld)
        list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
    for (irr::scene::ISceneNodeAnimator* receiver : unheld)
        receiver->drop();
}
} // namespace

bool postEventFromUser(irr::scene::ISceneManager* smgr, const irr::SEvent& event)
{
    if (!smgr)
        return false;
    if (smgr->postEventFromUser(event))
        return true;
    SSceneManagerData* data = findSceneManagerData(smgr);
    if (!data)
        return false;
    releaseUnheldReceivers(*data);
    // A receiver may unregister itself while handling the event (and then be destroyed), so walk
    // the live list and only step on when the current entry is still in place.
    auto& list = data->eventReceivers;
    for (size_t i = 0; i < list.size();)
    {
        // Kept alive while it handles the event, even if it unregisters meanwhile.
        irr::scene::ISceneNodeAnimator* receiver = list[i];
        receiver->grab();
        const bool consumed = receiver->OnEvent(event);
        const bool stillInPlace = i < list.size() && list[i] == receiver;
        receiver->drop();
        if (consumed)
            return true;
        if (stillInPlace)
            ++i;
    }
    return false;
}

} // namespace velk
