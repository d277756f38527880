#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

// Window options of a publishing target; the player reads and keeps them but uses none.
struct SWindowSettings
{
    irr::s32 width = 640;
    irr::s32 height = 480;
    irr::s32 driverType = 4;
    irr::s32 colorBits = 16;
    irr::s32 optionA = 0;
    irr::s32 depthBits = 16;
    irr::s32 optionB = 0;
    bool flags[4] = {false, false, false, false};

    void describe(CVelkArchive& ar);
};

struct SImageSettings
{
    irr::s32 width = 512;
    irr::s32 height = 375;
    irr::s32 optionC = 40;
    irr::s32 optionD = 1;
    irr::s32 imageFlags = 0;
    irr::core::stringc imageName;

    void describe(CVelkArchive& ar);
};

struct STextSettings
{
    irr::s32 width = 640;
    irr::s32 height = 480;
    irr::s32 optionC = 40;
    irr::s32 optionD = 1;
    irr::s32 optionE = 0;
    irr::core::stringc text;
    irr::s32 optionF = 0;

    void describe(CVelkArchive& ar);
};

// The document's settings record: its title and the publishing options of the editing tool.
struct SDocumentSettings
{
    SDocumentSettings() { fullscreenWindow.driverType = 5; }

    irr::s32 formatNumber = 1;
    irr::core::stringc title;
    SWindowSettings window;
    SImageSettings image;
    STextSettings text;
    SWindowSettings fullscreenWindow;

    void describe(CVelkArchive& ar);
};

} // namespace velk
