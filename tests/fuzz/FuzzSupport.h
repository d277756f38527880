#pragma once
// What the document fuzz targets share: one null-driver device for the whole run, and a reader over
// the fuzzer's bytes that loads into it as the player does.
#include "velklib/document/CVelkDeserializer.h"

#include <irrlicht.h>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport
{

inline irr::IrrlichtDevice* nullDevice()
{
    static irr::IrrlichtDevice* device = []
    {
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        return irr::createDeviceEx(parameters);
    }();
    return device;
}

// A read file over the fuzzer's buffer without a copy, so that an overread shows.
inline irr::io::IReadFile* memoryFile(const uint8_t* data, size_t size)
{
    return nullDevice()->getFileSystem()->createMemoryReadFile(const_cast<uint8_t*>(data),
                                                               static_cast<irr::s32>(size), "fuzz", false);
}

// Forgets what a run left in the device's caches, so that runs stay independent and memory flat.
inline void clearDevice()
{
    irr::IrrlichtDevice* device = nullDevice();
    device->getSceneManager()->getMeshCache()->clear();
    device->getSceneManager()->clear();
    device->getVideoDriver()->removeAllTextures();
    device->getVideoDriver()->removeAllHardwareBuffers();
}

} // namespace fuzzsupport
