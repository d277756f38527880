// What the benchmarks share: CPU time, a device on the null driver, the demo's assets from the asset
// cache, and timing a scene frame by frame on engine time.
#pragma once

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

namespace bench
{

// CPU seconds the process has used.
inline double cpuNow()
{
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A device on the null driver that logs nothing, its timer stopped at `timeMs`; null when none starts.
inline irr::IrrlichtDevice* createNullDevice(irr::u32 timeMs = 0)
{
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (device)
    {
        device->getTimer()->stop();
        device->getTimer()->setTime(timeMs);
    }
    return device;
}

// A file of the asset cache that scripts/setup fills ($OSTRILO_ASSETS, or its default place), by its
// path below usr/share/.
inline std::string assetFile(const char* belowUsrShare)
{
    const char* cache = std::getenv("OSTRILO_ASSETS");
    return std::string(cache && *cache ? cache : "/var/cache/ostrilo-assets") + "/usr/share/" + belowUsrShare;
}

// The demo's cellar level.
inline std::string cellarFile()
{
    return assetFile("assimp/models/IRRMesh/cellar.irrmesh");
}

// The mesh the engine loads from `path`, or null after saying so on stderr under the program's name.
inline irr::scene::IAnimatedMesh* loadMesh(irr::IrrlichtDevice* device, const std::string& path,
                                           const char* program)
{
    irr::scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(path.c_str());
    if (!mesh)
        std::fprintf(stderr, "%s: cannot load %s\n", program, path.c_str());
    return mesh;
}

// CPU seconds per frame over `frames` frames of the scene, the engine time moving `stepMs` a frame
// from `start`.
inline double timeFrames(irr::IrrlichtDevice* device, irr::scene::ISceneManager* smgr, int frames,
                         irr::u32 start, irr::u32 stepMs = 16)
{
    const double began = cpuNow();
    for (int f = 0; f < frames; ++f)
    {
        device->getTimer()->setTime(start + static_cast<irr::u32>(f) * stepMs);
        smgr->drawAll();
    }
    return (cpuNow() - began) / frames;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
