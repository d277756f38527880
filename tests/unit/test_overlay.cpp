/*
 * Exercises 2D overlay nodes on a null driver, from layout rectangles and stored records to text
 * wrapping, attributes and the overlay pass, along with the fonts and glyph sheets behind their
 * text. Tests built on the fixture share its device, and the overlays hang under the root of its
 * scene manager. A round trip writes a node into a byte buffer and reads it back under the same
 * root, so the copy sits beside its source. A font description is parsed, reduced to a cache key
 * and rasterised into a sheet whose marker pixels bound the glyphs.
 */
#include "TestSupport.h"

#include "platform/Platform.h"
#include "platform/text/GlyphSheet.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/nodes/CVelkWin32FontManager.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace irr;
using namespace velk;

namespace
{

// The device owns the scene manager and the driver, so dropping the device is the whole clean-up.
// The other two pointers are borrowed and must not be dropped.
class Overlays : public ::testing::Test
{
protected:
    // The expected rectangles depend on this size: a default overlay starts at 512, 384, which is
    // half of 1024 and half of 768.
    explicit Overlays(core::dimension2du screen = {1024, 768})
    {
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        parameters.WindowSize = screen;
        device = createDeviceEx(parameters);
        smgr = device->getSceneManager();
        driver = device->getVideoDriver();
    }
    ~Overlays() override { device->drop(); }

    CVelk2DOverlayNode* addOverlay()
    {
        CVelk2DOverlayNode* node =
            new CVelk2DOverlayNode(smgr->getRootSceneNode(), smgr, 7, device->getGUIEnvironment(), nullptr);
        // The parent took its own reference in the constructor, so giving up the creator's one
        // leaves the node alive for as long as it stays in the tree.
        node->drop();
        return node;
    }

    // Writes the node as a record and reads that record under the same root, so the copy becomes
    // the last child. If reading made no node, the last child could be the source itself, which is
    // why a caller compares the two pointers.
    CVelk2DOverlayNode* readBack(CVelk2DOverlayNode* node)
    {
        CVelkSerializer out;
        writeNode(out, node, smgr);
        io::IReadFile* file = testsupport::memoryFile(out.getBytes());
        CVelkDeserializer* in = new CVelkDeserializer(file, device, nullptr);
        // The reader goes on using the file after this line, so it has to hold a reference of its
        // own.
        file->drop();
        // Reading the header moves the reader to the start of the record's body, which is where
        // readNodeRecord has to begin.
        EXPECT_EQ(in->readChunkHeader(), VCID_NODE_RECORD);
        readNodeRecord(*in, smgr->getRootSceneNode(), smgr, 1);
        in->drop();
        return dynamic_cast<CVelk2DOverlayNode*>(*smgr->getRootSceneNode()->getChildren().getLast());
    }

    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
    video::IVideoDriver* driver;
};

TEST_F(Overlays, RectangleInFractionsAndPixelsScaledToTheScreen)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    EXPECT_EQ(overlay->getRectangle(false), core::recti(512, 384, 682, 512));
    EXPECT_EQ(overlay->getRectangle(true), core::recti(512, 384, 682, 512));

    overlay->pixelMode = true;
    // The second pair of numbers is a width and a height, not a corner: 10 + 30 gives the right
    // edge 40, and 20 + 40 gives the bottom edge 60.
    overlay->pixelRect = core::recti(10, 20, 30, 40);
    EXPECT_EQ(overlay->getRectangle(false), core::recti(10, 20, 40, 60));
    // Sums beyond the coordinate range stop at its end.
    overlay->pixelRect = core::recti(2000000000, 0, 2000000000, -10);
    // 2000000000 + 2000000000 does not fit 32 bits, so the right edge stops at INT32_MAX. The
    // negative height is kept as it is, giving 0 - 10 = -10.
    EXPECT_EQ(overlay->getRectangle(true), core::recti(2000000000, 0, INT32_MAX, -10));
}

TEST_F(Overlays, RecordRoundTripKeepsEveryFieldOfTheStoredMode)
{
    // Both rectangles get values that differ from their defaults in either pass, so the one that
    // is not stored shows itself by coming back as the default, such as 0.5 in place of 0.25.
    for (bool pixels : {true, false})
    {
        CVelk2DOverlayNode* overlay = addOverlay();
        overlay->pixelMode = pixels;
        overlay->pixelRect = core::recti(1, 2, 3, 4);
        overlay->fractionRect[0] = 0.25f;
        overlay->drawBackground = false;
        // The four bytes differ, so a swapped colour channel would show in the comparison.
        overlay->backgroundColor = 0x11223344;
        overlay->keepAspectRatio = true;
        overlay->alignment = 0;
        overlay->setText("Score: 1");
        overlay->fontDescription = "#fnt_12;Default;DejaVu Sans;Italic;Bold;False";
        overlay->textColor = 0xFF00FF00;
        overlay->hoverAnimate = true;
        overlay->hoverSetsTextColor = false;
        overlay->hoverTextColor = 0xFF010203;
        overlay->hoverSetsBackground = false;
        overlay->hoverBackgroundColor = 0x40506070;
        overlay->hoverShowsImage = true;
        overlay->wrapText = true;

        CVelk2DOverlayNode* back = readBack(overlay);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back, overlay);
        EXPECT_EQ(back->pixelMode, pixels);
        // Only the rectangle of the stored mode is kept; the other has its default.
        EXPECT_EQ(back->pixelRect, pixels ? core::recti(1, 2, 3, 4) : core::recti(100, 100, 128, 64));
        EXPECT_FLOAT_EQ(back->fractionRect[0], pixels ? 0.5f : 0.25f);
        EXPECT_FALSE(back->drawBackground);
        EXPECT_EQ(back->backgroundColor.color, 0x11223344u);
        EXPECT_TRUE(back->keepAspectRatio);
        EXPECT_EQ(back->alignment, 0);
        EXPECT_STREQ(back->getText().c_str(), "Score: 1");
        EXPECT_STREQ(back->fontDescription.c_str(), "#fnt_12;Default;DejaVu Sans;Italic;Bold;False");
        EXPECT_EQ(back->textColor.color, 0xFF00FF00u);
        EXPECT_TRUE(back->hoverAnimate);
        EXPECT_FALSE(back->hoverSetsTextColor);
        EXPECT_EQ(back->hoverTextColor.color, 0xFF010203u);
        EXPECT_FALSE(back->hoverSetsBackground);
        EXPECT_EQ(back->hoverBackgroundColor.color, 0x40506070u);
        EXPECT_TRUE(back->hoverShowsImage);
        EXPECT_TRUE(back->wrapText);
        // Draw text is off: the built-in font stays.
        EXPECT_EQ(back->getFont(), device->getGUIEnvironment()->getBuiltInFont());
    }
}

TEST_F(Overlays, StoredDrawTextMakesTheRasterisedFontAlsoForAnEmptyText)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    overlay->drawText = true;
    overlay->fontDescription = "#fnt_11;Default;DejaVu Sans;Normal;Normal;False";
    // The stored text is empty here, so a reader that made the font only when there was text to
    // show would leave the built-in one in place.
    CVelk2DOverlayNode* empty = readBack(overlay);
    // Text set later (the setOverlayText action) shows in the overlay's own font.
    EXPECT_NE(empty->getFont(), device->getGUIEnvironment()->getBuiltInFont());
    empty->setText("Later");
    EXPECT_NE(empty->getFont(), device->getGUIEnvironment()->getBuiltInFont());

    overlay->setText("Hello");
    CVelk2DOverlayNode* withText = readBack(overlay);
    ASSERT_NE(withText->getFont(), nullptr);
    EXPECT_NE(withText->getFont(), device->getGUIEnvironment()->getBuiltInFont());
    // This manager is new, yet it finds the font made while the record was read. The cache
    // therefore has to be reachable through the driver and the GUI environment rather than live in
    // one manager object.
    CVelkWin32FontManager fonts(driver, device->getGUIEnvironment());
    EXPECT_EQ(withText->getFont(), fonts.findCachedFont(CVelkWin32FontManager::cacheKey(
                                       " #FNT_11;Default;DejaVu Sans;Normal;Normal;False\t")));
    // A clone shares the font and copies the text.
    scene::ISceneNode* copy = withText->clone();
    EXPECT_EQ(static_cast<CVelk2DOverlayNode*>(copy)->getFont(), withText->getFont());
    EXPECT_STREQ(static_cast<CVelk2DOverlayNode*>(copy)->getText().c_str(), "Hello");
}

TEST_F(Overlays, WrapFlagIsTheRecordsFirstWordAndOlderDocumentsDoNotWrap)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    for (bool wrap : {false, true})
    {
        overlay->wrapText = wrap;
        CVelkSerializer out;
        overlay->describe(out);
        // Stops the test before the four bytes below are indexed in a buffer that is too short.
        ASSERT_GE(out.getBytes().size(), 4u);
        EXPECT_EQ(out.getBytes()[0], wrap ? 1 : 0);
        // The word is little-endian, so the flag sits in byte 0 and the three higher bytes, joined
        // by OR, must give 0.
        EXPECT_EQ(out.getBytes()[1] | out.getBytes()[2] | out.getBytes()[3], 0);
    }
}

TEST_F(Overlays, TextLinesBreakAtLineBreaksAndWrapAtTheWidthWhenAsked)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    overlay->drawText = true;
    overlay->fontDescription = "#fnt_12;Default;DejaVu Sans;Normal;Normal;False";
    // The flag and the description are plain fields, and assigning them makes no font. It has to
    // be made by hand before anything is measured.
    overlay->remakeFont();
    gui::IGUIFont* font = overlay->getFont();
    ASSERT_NE(font, device->getGUIEnvironment()->getBuiltInFont());
    // Sets the text, lays it out at the given width and returns narrow strings. Wrapping follows
    // whatever wrapText holds at the time of the call.
    const auto lines = [&](const char* text, s32 width)
    {
        overlay->setText(text);
        std::vector<std::string> result;
        for (const core::stringw& line : overlay->layoutLines(width))
            result.push_back(core::stringc(line).c_str());
        return result;
    };
    using Lines = std::vector<std::string>;
    const s32 wide = static_cast<s32>(font->getDimension(L"one two three four").Width);
    // Measuring with the overlay's own font keeps the expectations free of its metrics. The width
    // is exactly that of "one two", so a line that just fills the panel must still fit.
    const s32 two = static_cast<s32>(font->getDimension(L"one two").Width);

    overlay->wrapText = false;
    EXPECT_EQ(lines("one two three four", two), Lines({"one two three four"})) << "no wrap unless asked";
    // The pair "\r\n" counts as one break, and a break at the very end opens an empty last line.
    EXPECT_EQ(lines("first\r\nsecond\n", wide), Lines({"first", "second", ""}));

    overlay->wrapText = true;
    EXPECT_EQ(lines("one two three four", wide), Lines({"one two three four"}));
    // "three four" is wider than "one two", so it breaks again and the text takes three lines.
    EXPECT_EQ(lines("one two three four", two), Lines({"one two", "three", "four"}));
    EXPECT_EQ(lines("one two  three\nfour", two), Lines({"one two", "three", "four"}))
        << "blanks at a break go";
    // A word wider than the panel breaks between characters; every line holds at least one.
    const Lines split = lines("abcdefghijklmnopqrstuvwxyz", two);
    ASSERT_GT(split.size(), 1u);
    std::string joined;
    for (const std::string& line : split)
    {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(static_cast<s32>(font->getDimension(core::stringw(line.c_str()).c_str()).Width), two)
            << line;
        joined += line;
    }
    // Joining the pieces gives the word back, so no character is lost, doubled or added where it
    // was split.
    EXPECT_EQ(joined, "abcdefghijklmnopqrstuvwxyz");
    // No letter fits into one pixel. Taking one character per line regardless is what lets the
    // layout move on and end.
    EXPECT_EQ(lines("abc", 1), Lines({"a", "b", "c"}));
    EXPECT_EQ(lines("abc", 0), Lines({"abc"})) << "an empty panel does not wrap";
}

// drawAll gathers the visible overlays in the scene manager's data, and drawOverlays then draws
// and empties that list. The calls must keep this order inside one beginScene and endScene pair.
TEST_F(Overlays, OnlyVisibleOverlaysJoinTheOverlayPassInTreeOrderForOneFrame)
{
    CVelk2DOverlayNode* first = addOverlay();
    CVelk2DOverlayNode* hidden = addOverlay();
    CVelk2DOverlayNode* last = addOverlay();
    hidden->setVisible(false);
    driver->beginScene(true, true, 0);
    smgr->drawAll();
    const SSceneManagerData* data = findSceneManagerData(smgr);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->overlays.size(), 2u);
    EXPECT_EQ(data->overlays[0], first);
    EXPECT_EQ(data->overlays[1], last);
    drawOverlays(smgr);
    EXPECT_TRUE(data->overlays.empty());
    driver->endScene();
    // The data is looked up by scene manager, so it is removed while the manager still exists,
    // before the fixture drops the device.
    removeSceneManagerData(smgr);
}

TEST_F(Overlays, AttributesExportTheShownSetAndImportConvertsThePositionMode)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    overlay->drawText = true;
    io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes(driver);
    overlay->serializeAttributes(attributes);
    std::vector<std::string> names;
    for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
        names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
    // The comparison covers order as well as names. With the overlay placed by fractions, the
    // percent entries are listed and no pixel entries appear.
    const std::vector<std::string> expected = {"Name",
                                               "Visible",
                                               "Position Mode",
                                               "Pos X (percent)",
                                               "Pos Y (percent)",
                                               "Width (percent)",
                                               "Height (percent)",
                                               "Draw Background",
                                               "Background Color",
                                               "Alpha",
                                               "Image",
                                               "Draw Text",
                                               "Text",
                                               "Alignment",
                                               "TextColor",
                                               "Font",
                                               "OnHover Animate"};
    EXPECT_EQ(names, expected);
    // The attribute shows the description without the "#fnt_" prefix that the stored form carries.
    EXPECT_STREQ(attributes->getAttributeAsString("Font").c_str(), "10;Default;Arial;Normal;Normal;False");

    // Switching to pixels takes the current layout rectangle; alpha is clamped into the colour.
    attributes->setAttribute("Position Mode", "absolute (pixels)");
    attributes->setAttribute("Alpha", 400);
    // The alpha byte 0x10 given here is not taken over: the text colour ends as 0xFF203040, fully
    // opaque.
    attributes->setAttribute("TextColor", video::SColor(0x10203040));
    overlay->deserializeAttributes(attributes);
    EXPECT_TRUE(overlay->pixelMode);
    // Taken from the rectangle 512, 384, 682, 512 and turned into position and size: 682 - 512 =
    // 170 and 512 - 384 = 128.
    EXPECT_EQ(overlay->pixelRect, core::recti(512, 384, 170, 128));
    EXPECT_EQ(overlay->backgroundColor.getAlpha(), 255u);
    EXPECT_EQ(overlay->textColor.color, 0xFF203040u);

    // Engine attribute set: nothing either way.
    io::IAttributes* engine = device->getFileSystem()->createEmptyAttributes(driver);
    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    overlay->serializeAttributes(engine, &options);
    EXPECT_EQ(engine->getAttributeCount(), 0u);
    engine->drop();
    attributes->drop();
}

TEST(OverlayText, DocumentTextIsUtf8WhenValidAndLatin1Otherwise)
{
    // C3 A4 decodes to U+00E4, as 3 * 64 + 36 = 228, and E2 82 AC decodes to U+20AC.
    EXPECT_EQ(decodeDocumentText("K\xC3\xA4se \xE2\x82\xAC"), core::stringw(L"K\u00e4se \u20ac"));
    // Not UTF-8 (a lone continuation byte, a truncated sequence): one character per byte.
    EXPECT_EQ(decodeDocumentText("K\xE4se"), core::stringw(L"K\u00e4se"));
    // One incomplete sequence makes the whole text fall back, so E2 and 82 each become the
    // character with that same number.
    EXPECT_EQ(decodeDocumentText("ab\xE2\x82"), core::stringw(L"ab\u00e2\u0082"));
    // These bytes have the shape of a three-byte sequence but would give U+D800, a surrogate,
    // which UTF-8 does not allow. They are therefore read as three characters.
    EXPECT_EQ(decodeDocumentText("\xED\xA0\x80"), core::stringw(L"\u00ed\u00a0\u0080"));
}

TEST(FontDescriptions, ParsingAndTheCacheKey)
{
    SFontDescription d;
    // Blanks around a field are trimmed, letter case is ignored, and the size loses its fraction
    // without rounding, so 24.9 gives 24.
    ASSERT_TRUE(
        CVelkWin32FontManager::parseDescription(" #fnt_24.9 ;x; Times New Roman ;ITALIC;bold;TRUE", d));
    EXPECT_EQ(d.size, 24);
    EXPECT_STREQ(d.face.c_str(), "Times New Roman");
    EXPECT_TRUE(d.italic);
    EXPECT_TRUE(d.bold);
    EXPECT_TRUE(d.flag);
    // Six fields are needed, and this description has five.
    EXPECT_FALSE(CVelkWin32FontManager::parseDescription("#fnt_10;Default;Arial;Normal;Normal", d));
    // Trimming and lower case make different spellings of one description share a single cached
    // font.
    EXPECT_STREQ(CVelkWin32FontManager::cacheKey(" \t#FNT_10;Default;Arial;Normal;Normal;False\r\n").c_str(),
                 "#fnt_10;default;arial;normal;normal;false");
    EXPECT_STREQ(CVelkWin32FontManager::bitmapFileName(24, "Times New Roman", true, true).c_str(),
                 "ostrilo_Times New Roman_24_t_t.bmp");
    // Each dot and slash of the face becomes an underscore, so "../a/b" turns into "___a_b" and
    // the name cannot point into another directory.
    EXPECT_STREQ(CVelkWin32FontManager::bitmapFileName(10, "../a/b", false, true).c_str(),
                 "ostrilo____a_b_10_f_t.bmp");
}

TEST(GlyphSheets, CellLayoutOnRowsOf512WithMarkerPixels)
{
    platform::SGlyphSheet sheet;
    std::vector<std::string> notes;
    ASSERT_TRUE(platform::rasteriseGlyphSheet(10, "DejaVu Sans", false, false, sheet, notes));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(sheet.family, "DejaVu Sans");
    // One cell for each code from 32 to 380: 380 - 32 + 1 = 349. Cell i holds code 32 + i.
    ASSERT_EQ(sheet.cells.size(), 349u);
    EXPECT_EQ(sheet.width, 512);
    // 10 points at 96 dpi is 13 pixels: DejaVu Sans has a line of 17 pixels there (FreeType's line
    // spacing); GDI measures a character 15 pixels high (ascent and descent).
    const platform::SGlyphCell& first = sheet.cells.front();
    EXPECT_EQ(first.code, 32u);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
#ifdef _WIN32
    EXPECT_EQ(first.height, 15);
#else
    EXPECT_EQ(first.height, 17);
#endif
    // Replays the packing: cells run left to right, and one that would pass column 512 starts a
    // new row. Rows are a cell height plus one pixel apart, and the extra line holds the red
    // markers.
    int x = 0, y = 0;
    for (const platform::SGlyphCell& cell : sheet.cells)
    {
        if (x + cell.width > 512)
        {
            x = 0;
            y += cell.height + 1;
        }
        EXPECT_EQ(cell.x, x);
        EXPECT_EQ(cell.y, y);
        EXPECT_LE(cell.x + cell.width, 512);
        x += cell.width;
    }
    const platform::SGlyphCell& last = sheet.cells.back();
    EXPECT_EQ(last.code, 380u);
    EXPECT_GE(sheet.height, last.y + last.height + 1);
    // Half the sheet's height would not hold the last row and its marker line, so the sheet is
    // less than twice as high as needed.
    EXPECT_LT(sheet.height / 2, last.y + last.height + 1);

    // Packs three bytes as 0xRRGGBB. The rows lie top first, 512 pixels wide and without padding.
    auto pixel = [&](int px, int py)
    {
        const uint8_t* p = &sheet.rgb[(static_cast<size_t>(py) * 512 + px) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // Irrlicht's bitmap fonts take their first three pixels as the upper-left marker, the
    // lower-right marker and the background colour. The first cell is thus special, and the loop
    // below starts at 1.
    EXPECT_EQ(pixel(0, 0), 0xFFFF00);
    EXPECT_EQ(pixel(1, 0), 0xFF0000);
    EXPECT_EQ(pixel(2, 0), 0x000000);
    for (size_t i = 1; i < sheet.cells.size(); ++i)
    {
        const platform::SGlyphCell& c = sheet.cells[i];
        EXPECT_EQ(pixel(c.x, c.y), 0xFFFF00) << i;
        EXPECT_EQ(pixel(c.x + c.width - 1, c.y + c.height), 0xFF0000) << i;
    }
    // 'A' has ink.
    const platform::SGlyphCell& a = sheet.cells['A' - 32];
    int ink = 0;
    // Starts one row down to leave out the yellow marker, so that it is not counted as ink.
    for (int py = a.y + 1; py < a.y + a.height; ++py)
        for (int px = a.x; px < a.x + a.width - 1; ++px)
            ink += pixel(px, py) != 0;
    EXPECT_GT(ink, 10);
}

TEST_F(Overlays, FontManagerCachesByKeyWritesTheBitmapAndHandlesBadDescriptions)
{
    CVelkWin32FontManager fonts(driver, device->getGUIEnvironment());
    gui::IGUIFont* font = fonts.getOrCreateFont("#fnt_24;Default;Liberation Serif;Italic;Bold;False");
    ASSERT_NE(font, nullptr);
    // Another spelling with the same key must return the very same font object, not an equal one.
    EXPECT_EQ(fonts.getOrCreateFont("  #FNT_24;DEFAULT;liberation serif;ITALIC;BOLD;FALSE "), font);
    const std::string file = platform::privateTempDirectory() + "/ostrilo_Liberation Serif_24_t_t.bmp";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const std::vector<u8> bytes = testsupport::readFile(file);
    // A BMP has 54 bytes of headers, and a row takes 512 * 3 = 1536 bytes, a multiple of four that
    // needs no padding. The check also keeps the subtraction below from wrapping round.
    ASSERT_GT(bytes.size(), 54u + 512 * 3);
    // The bottom-up BMP's top row comes last: yellow, red, black (blue, green, red bytes).
    const size_t top = bytes.size() - 512 * 3;
    EXPECT_EQ(std::vector<u8>(bytes.begin() + top, bytes.begin() + top + 9),
              (std::vector<u8>{0, 255, 255, 0, 0, 255, 0, 0, 0}));
    EXPECT_NE(driver->findTexture("#fnt_24;default;liberation serif;italic;bold;false"), nullptr);
    EXPECT_GT(font->getDimension(L"Hello").Width, 30u);

    // Four separators: no font. Unknown faces and odd sizes still give one.
    EXPECT_EQ(fonts.getOrCreateFont("#fnt_10;Default;Arial;Normal;Normal"), nullptr);
    // The last description has no digits in its size and several empty fields, but it has five
    // separators and so counts as complete.
    for (const char* description :
         {"#fnt_10;Default;No Such Face Anywhere;Normal;Normal;False",
          "#fnt_0;Default;DejaVu Sans;Normal;Normal;False",
          "#fnt_-12;Default;DejaVu Sans;Normal;Normal;False",
          "#fnt_10000;Default;DejaVu Sans;Normal;Normal;False", "#fnt_abc;;/../x;;;"})
        EXPECT_NE(fonts.getOrCreateFont(description), nullptr) << description;
}

// There is nothing to compare here: the test passes when each render call returns without a crash.
TEST_F(Overlays, DrawingSurvivesDegenerateRectanglesImagesAndLongText)
{
    CVelk2DOverlayNode* overlay = addOverlay();
    overlay->pixelMode = true;
    overlay->drawText = true;
    overlay->keepAspectRatio = true;
    overlay->setImage(driver->addTexture(core::dimension2du(256, 128), "image"));
    std::string longLine(100000, 'W');
    // Adds a four-byte character and then C3, which opens a two-byte sequence that the following
    // line break cuts short. The text as a whole is therefore not valid UTF-8.
    longLine += "\xF0\x9F\x98\x80\xC3";
    overlay->setText((longLine + "\n" + std::string(5000, '\n') + "short").c_str());
    for (bool wrap : {false, true})
    {
        overlay->wrapText = wrap;
        // Read as position and size, these are an empty panel, one with negative sides, one far
        // wider than the screen, one whose edges pass the 32-bit range, and an ordinary one.
        for (const core::recti& r :
             {core::recti(0, 0, 0, 0), core::recti(10, 10, -5, -20), core::recti(-100000, 5, 2000000000, 10),
              core::recti(2000000000, 2000000000, 2000000000, 2000000000), core::recti(0, 0, 100, 100)})
        {
            overlay->pixelRect = r;
            driver->beginScene(true, true, 0);
            overlay->render();
            driver->endScene();
        }
    }
}

} // namespace
