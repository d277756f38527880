/*
 * Walks the settings record through one archive, the same calls serving reading and writing. The
 * document handles its number and title itself, then passes a chunk table whose entries forward to
 * the describe of the part concerned.
 */
#include "velklib/document/SDocumentSettings.h"

#include "velklib/document/CVelkDeserializer.h"

namespace velk
{

void SWindowSettings::describe(CVelkArchive& ar)
{
    ar.io("width", width);
    ar.io("height", height);
    ar.io("driverType", driverType);
    ar.io("colorBits", colorBits);
    ar.io("optionA", optionA);
    ar.io("depthBits", depthBits);
    ar.io("optionB", optionB);
    ar.io("flag1", flags[0]);
    ar.io("flag2", flags[1]);
    ar.io("flag3", flags[2]);
    ar.io("flag4", flags[3]);
}

void SImageSettings::describe(CVelkArchive& ar)
{
    ar.io("width", width);
    ar.io("height", height);
    ar.io("optionC", optionC);
    ar.io("optionD", optionD);
    ar.io("imageFlags", imageFlags);
    // The name belongs to the record when one of the low three bits is set: 5 has it, 8 does not.
    // The flags must go first, since reading tests the value just read.
    if (imageFlags & 7)
        ar.ioTextureName("image", imageName);
}

void STextSettings::describe(CVelkArchive& ar)
{
    ar.io("width", width);
    ar.io("height", height);
    ar.io("optionC", optionC);
    ar.io("optionD", optionD);
    ar.io("optionE", optionE);
    ar.io("text", text);
    ar.io("optionF", optionF);
}

void SDocumentSettings::describe(CVelkArchive& ar)
{
    ar.io("formatNumber", formatNumber);
    ar.io("title", title);
    // Both window chunks share one layout; their ids decide which member is filled.
    ar.ioChunks({
        {VCID_SETTINGS_WINDOW, "window", false, 1, [this](CVelkArchive& a, irr::u32) { window.describe(a); }},
        {VCID_SETTINGS_LOADING, "image", false, 1, [this](CVelkArchive& a, irr::u32) { image.describe(a); }},
        {VCID_SETTINGS_SPLASH, "text", false, 1, [this](CVelkArchive& a, irr::u32) { text.describe(a); }},
        {VCID_SETTINGS_FULLSCREEN, "fullscreenWindow", false, 1,
         [this](CVelkArchive& a, irr::u32) { fullscreenWindow.describe(a); }},
    });
}

} // namespace velk
