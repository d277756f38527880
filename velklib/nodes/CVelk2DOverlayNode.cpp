/*
 * Draws a flat panel with background, image and text over the scene, and carries its settings
 * through property attributes and the document archive. Each render derives two rectangles from
 * the stored position, one in viewport pixels and one scaled to the screen, updates the hover
 * state from the cursor, then draws background, image and text in that order. Text is kept both as
 * the document's bytes and as decoded characters, and the broken lines are cached until text,
 * font, width or wrapping changes. Images and font are counted references, so they are replaced
 * only through their setters.
 */
#include "velklib/nodes/CVelk2DOverlayNode.h"

#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkWin32FontManager.h"

#include <cstdint>

using namespace irr;

namespace velk
{
namespace
{
// The index is the meaning: 0 is pixel mode and 1 is fractions, as both attribute methods assume.
// The null ends the list for the enumeration calls.
const c8* const POSITION_MODE_NAMES[] = {"absolute (pixels)", "relative (percent)", nullptr};
const c8* const ALIGNMENT_NAMES[] = {"top left", "center", nullptr};
const c8* const FONT_PREFIX = "#fnt_";

// Puts a counted object, or null, into a slot that owns one reference to what it holds.
template <class T> void replaceCounted(T*& slot, T* value)
{
    // The new object is grabbed before the old one is dropped: when both are the same object and
    // the slot holds its last reference, dropping first would destroy it.
    if (value)
        value->grab();
    if (slot)
        slot->drop();
    slot = value;
}

core::stringc trimmed(core::stringc text)
{
    return text.trim(" \t\n\r");
}

// The font description as the property panel shows it: without its prefix.
core::stringc fontForPanel(const core::stringc& description)
{
    core::stringc text = trimmed(description);
    const u32 prefix = static_cast<u32>(strlen(FONT_PREFIX));
    // A description without the prefix comes back trimmed but otherwise whole.
    if (text.size() >= prefix && text.subString(0, prefix) == FONT_PREFIX)
        text = text.subString(prefix, text.size() - prefix);
    return text;
}

// x, y, width, height as corners; sums that do not fit stop at the largest coordinate.
core::recti cornersOf(const core::recti& r)
{
    // Adds in 64 bits, because a document may hold any 32-bit values: 2147483600 + 100 gives
    // 2147483647 instead of wrapping to a negative corner.
    auto sum = [](s32 a, s32 b)
    {
        const s64 total = static_cast<s64>(a) + b;
        return static_cast<s32>(core::clamp<s64>(total, INT32_MIN, INT32_MAX));
    };
    return core::recti(r.UpperLeftCorner.X, r.UpperLeftCorner.Y,
                       sum(r.UpperLeftCorner.X, r.LowerRightCorner.X),
                       sum(r.UpperLeftCorner.Y, r.LowerRightCorner.Y));
}
} // namespace

// Decodes strictly as UTF-8 and, at the first malformed sequence, throws the result away and
// starts again with one character per byte. So the bytes 63 61 66 C3 A9 and 63 61 66 E9 both give
// "café": in the second, E9 announces two more bytes that are not there. Null gives an empty
// string.
core::stringw decodeDocumentText(const c8* text)
{
    core::stringw wide;
    if (!text)
        return wide;
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then turn
    // into negative values.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strlen(text);
    wide.reserve(static_cast<u32>(length + 1));
    bool utf8 = true;
    for (size_t i = 0; i < length && utf8;)
    {
        const unsigned char c = bytes[i];
        size_t extra = 0;
        u32 code = 0;
        // The high bits of the first byte tell how many bytes follow, and its remaining bits start
        // the code. A byte that fits no pattern, such as a stray continuation byte, ends the UTF-8
        // attempt.
        if (c < 0x80)
            extra = 0, code = c;
        else if ((c & 0xE0) == 0xC0)
            extra = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, code = c & 0x07;
        else
        {
            utf8 = false;
            break;
        }
        // A sequence cut off by the end of the text is malformed; checking here also keeps the
        // loop below inside the string.
        if (i + extra >= length)
        {
            utf8 = false;
            break;
        }
        for (size_t k = 1; k <= extra; ++k)
        {
            // This break leaves only the inner loop, which is why utf8 is tested again below
            // before the code is used.
            if ((bytes[i + k] & 0xC0) != 0x80)
            {
                utf8 = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) |
            // 0x29 = 0xE9.
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code that needs each count of extra bytes. A smaller one is an overlong
        // form, which UTF-8 forbids: C0 80 would decode to 0, below 0x80. Surrogate codes and
        // codes past 0x10FFFF are refused as well.
        static const u32 SMALLEST[4] = {0, 0x80, 0x800, 0x10000};
        if (!utf8 || code < SMALLEST[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        {
            utf8 = false;
            break;
        }
        wide.append(static_cast<wchar_t>(code));
        i += extra + 1;
    }
    if (utf8)
        return wide;
    // Characters decoded before the malformed sequence are discarded, so one text never mixes the
    // two encodings.
    wide = L"";
    for (size_t i = 0; i < length; ++i)
        wide.append(static_cast<wchar_t>(bytes[i]));
    return wide;
}

CVelk2DOverlayNode::CVelk2DOverlayNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                       gui::IGUIEnvironment* gui, gui::ICursorControl* cursor)
    : scene::ISceneNode(parent, mgr, id), m_gui(gui), m_cursor(cursor)
{
    if (m_cursor)
        m_cursor->grab();
    // The bounding box is a single point and says nothing about where the panel lies on the
    // screen, so culling by it would have no meaning.
    setAutomaticCulling(scene::EAC_OFF);
    // A new overlay starts with the built-in font, although fontDescription already names another;
    // the described font is made only when remakeFont runs.
    setFont(m_gui ? m_gui->getBuiltInFont() : nullptr);
}

CVelk2DOverlayNode::~CVelk2DOverlayNode()
{
    // Setting null drops the reference that each slot holds.
    setImage(nullptr);
    setHoverImage(nullptr);
    setFont(nullptr);
    if (m_cursor)
        m_cursor->drop();
}

void CVelk2DOverlayNode::setImage(video::ITexture* texture)
{
    replaceCounted(m_image, texture);
}

void CVelk2DOverlayNode::setHoverImage(video::ITexture* texture)
{
    replaceCounted(m_hoverImage, texture);
}

void CVelk2DOverlayNode::setFont(gui::IGUIFont* font)
{
    replaceCounted(m_font, font);
}

// Keeps the original bytes for storing and the decoded characters for drawing; the two must change
// together. The line cache needs no reset, as layoutLines compares the text itself.
void CVelk2DOverlayNode::setText(const c8* text)
{
    if (!text)
        return;
    m_text = text;
    m_wideText = decodeDocumentText(text);
}

void CVelk2DOverlayNode::remakeFont()
{
    if (!m_gui)
        return;
    // The manager lives only for this call, so setFont takes the overlay's own reference while it
    // still exists. If no font comes back, the one in use stays.
    CVelkWin32FontManager manager(SceneManager ? SceneManager->getVideoDriver() : nullptr, m_gui);
    if (gui::IGUIFont* font = manager.getOrCreateFont(fontDescription.c_str()))
        setFont(font);
}

// Without a driver the size is 0 by 0. Fractions then give an empty rectangle, and scaleToScreen
// leaves its input alone.
core::dimension2di CVelk2DOverlayNode::viewportSize() const
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver)
        return core::dimension2di(0, 0);
    const core::recti viewport = driver->getViewPort();
    return core::dimension2di(viewport.getWidth(), viewport.getHeight());
}

core::dimension2di CVelk2DOverlayNode::screenSize() const
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver)
        return core::dimension2di(0, 0);
    const core::dimension2du screen = driver->getScreenSize();
    return core::dimension2di(static_cast<s32>(screen.Width), static_cast<s32>(screen.Height));
}

// Takes and returns position and size, not corners, so cornersOf must come after it. With a
// viewport 800 wide on a screen 1600 wide, x 100 and width 128 become 200 and 256.
core::recti CVelk2DOverlayNode::scaleToScreen(core::recti r) const
{
    // r holds x, y, width, height.
    const core::dimension2di viewport = viewportSize();
    // An empty viewport would mean dividing by zero below.
    if (viewport.Width == 0 || viewport.Height == 0)
        return r;
    const core::dimension2di screen = screenSize();
    const f64 sx = static_cast<f64>(screen.Width) / viewport.Width;
    const f64 sy = static_cast<f64>(screen.Height) / viewport.Height;
    auto scale = [](s32 v, f64 factor)
    { return static_cast<s32>(core::clamp<f64>(v * factor, INT32_MIN, INT32_MAX)); };
    r.UpperLeftCorner.X = scale(r.UpperLeftCorner.X, sx);
    r.LowerRightCorner.X = scale(r.LowerRightCorner.X, sx);
    r.UpperLeftCorner.Y = scale(r.UpperLeftCorner.Y, sy);
    r.LowerRightCorner.Y = scale(r.LowerRightCorner.Y, sy);
    return r;
}

core::recti CVelk2DOverlayNode::getRectangle(bool scaled) const
{
    // x, y, width, height first; corners at the end.
    core::recti r;
    if (pixelMode)
        r = pixelRect;
    else
    {
        // With the default fractions and a viewport 800 wide, x is 0.5 * 800 = 400 and the width
        // 800 / 6 cut to 133, so the corners end up at 400 and 533.
        const core::dimension2di viewport = viewportSize();
        // Fractions from a document may be anything, including not a number.
        auto part = [](f32 fraction, s32 size)
        {
            // Only a NaN differs from itself. It becomes 0, because clamping cannot bring it into
            // range and converting it to an integer is undefined.
            const f64 v = static_cast<f64>(fraction) * size;
            return v == v ? static_cast<s32>(core::clamp<f64>(v, INT32_MIN, INT32_MAX)) : 0;
        };
        r.UpperLeftCorner.X = part(fractionRect[0], viewport.Width);
        r.UpperLeftCorner.Y = part(fractionRect[1], viewport.Height);
        r.LowerRightCorner.X = part(fractionRect[2], viewport.Width);
        r.LowerRightCorner.Y = part(fractionRect[3], viewport.Height);
    }
    if (scaled)
        r = scaleToScreen(r);
    return cornersOf(r);
}

// Expects a rectangle in screen pixels, because the cursor's relative position is multiplied by
// the screen size: 0.25 on a screen 1600 wide is x 400. All four edges count as inside.
bool CVelk2DOverlayNode::cursorInside(const core::recti& screenRect) const
{
    if (!m_cursor)
        return false;
    const core::position2df relative = m_cursor->getRelativePosition();
    const core::dimension2di screen = screenSize();
    const s32 x = static_cast<s32>(relative.X * screen.Width);
    const s32 y = static_cast<s32>(relative.Y * screen.Height);
    return x >= screenRect.UpperLeftCorner.X && x <= screenRect.LowerRightCorner.X &&
           y >= screenRect.UpperLeftCorner.Y && y <= screenRect.LowerRightCorner.Y;
}

// Only render updates this value, so it is as old as the last drawn frame and does not change
// while the overlay is not drawn.
bool CVelk2DOverlayNode::isHovered() const
{
    return m_hovered;
}

void CVelk2DOverlayNode::OnRegisterSceneNode()
{
    if (!IsVisible)
        return;
    // The overlay is registered before the base class passes the call to its children, so parents
    // come before children in the order. An invisible overlay returns above, which leaves its
    // children out too.
    registerOverlay(SceneManager, this);
    ISceneNode::OnRegisterSceneNode();
}

void CVelk2DOverlayNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver)
        return;
    const core::recti screenRect = getRectangle(true);
    const core::recti layout = getRectangle(false);
    // Set before anything is drawn, since the background, image and text colour below all depend
    // on it.
    m_hovered = hoverAnimate && cursorInside(screenRect);

    // The hover background is drawn even when drawBackground is off. It replaces the normal one
    // instead of being blended over it.
    if (m_hovered && hoverSetsBackground)
        driver->draw2DRectangle(hoverBackgroundColor, screenRect, nullptr);
    else if (drawBackground)
        driver->draw2DRectangle(backgroundColor, screenRect, nullptr);

    // Without a hover image, the normal image stays while the mouse is over the panel.
    video::ITexture* image = (m_hovered && hoverShowsImage && m_hoverImage) ? m_hoverImage : m_image;
    if (image)
    {
        const core::dimension2du size = image->getSize();
        const core::recti source(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
        if (!keepAspectRatio)
            driver->draw2DImage(image, screenRect, source, nullptr, nullptr, true);
        else
        {
            // The proportions come from the original size, as the driver may have resized the
            // texture when loading it; the source rectangle above uses the actual size.
            const core::dimension2du original = image->getOriginalSize();
            const s32 w = layout.getWidth();
            const s32 h = layout.getHeight();
            if (original.Width > 0 && original.Height > 0 && w > 0 && h > 0)
            {
                const f64 ratio = static_cast<f64>(original.Height) / original.Width;
                f64 drawnWidth = w;
                f64 drawnHeight = w * ratio;
                // Fits the width first and shrinks both sides if the height is too large. A 200 by
                // 100 image in a 120 by 40 panel starts at 120 by 60, shrinks by 2/3 and is drawn
                // 80 by 40 from the panel's top left corner.
                if (drawnHeight > h)
                {
                    const f64 shrink = h / drawnHeight;
                    drawnWidth *= shrink;
                    drawnHeight *= shrink;
                }
                // Holds position and size again, as scaleToScreen expects.
                const core::recti sized(layout.UpperLeftCorner.X, layout.UpperLeftCorner.Y,
                                        static_cast<s32>(drawnWidth), static_cast<s32>(drawnHeight));
                driver->draw2DImage(image, cornersOf(scaleToScreen(sized)), source, nullptr, nullptr, true);
            }
        }
    }

    if (drawText && m_font && !m_wideText.empty())
        drawTextLines(layout, (m_hovered && hoverSetsTextColor) ? hoverTextColor : textColor);
}

// Splits the text at line breaks, then wraps each piece if asked. The result is kept with the
// values it was made from, so drawing an unchanged text each frame does not measure it again.
std::vector<core::stringw> CVelk2DOverlayNode::layoutLines(s32 width) const
{
    if (m_linesFont == m_font && m_linesWidth == width && m_linesWrapped == wrapText &&
        m_linesText == m_wideText)
        return m_lines;
    m_lines.clear();
    m_linesFont = m_font;
    m_linesWidth = width;
    m_linesWrapped = wrapText;
    m_linesText = m_wideText;
    const u32 length = m_wideText.size();
    const wchar_t* text = m_wideText.c_str();
    // Widths are added up a character at a time, so a line of any length costs its length.
    const auto widthOf = [&](wchar_t c)
    {
        const wchar_t one[2] = {c, 0};
        return m_font ? static_cast<s32>(m_font->getDimension(one).Width) : 0;
    };
    u32 start = 0;
    // The test includes length itself, so a text ending in a line break gets a last empty line and
    // an empty text gives one empty line.
    while (start <= length)
    {
        u32 end = start;
        while (end < length && text[end] != L'\n')
            ++end;
        u32 from = start;
        u32 to = end;
        // Drops the carriage return of a CR LF pair, which would otherwise be measured and drawn
        // as a character.
        if (to > from && text[to - 1] == L'\r')
            --to;
        if (!wrapText || !m_font || width <= 0)
            m_lines.push_back(core::stringw(text + from, to - from));
        else
        {
            // Greedy: as many words as fit; the blanks where a line breaks are dropped.
            while (true)
            {
                s32 used = 0;
                u32 lastBreak = from;
                u32 i = from;
                for (; i < to; ++i)
                {
                    // Noted before the width test, so when the blank itself is what no longer
                    // fits, the line breaks there and keeps the whole word before it.
                    if (text[i] == L' ')
                        lastBreak = i;
                    used += widthOf(text[i]);
                    // Requiring i > from puts at least one character on every line. Without it, a
                    // character wider than the panel would stop the loop from advancing.
                    if (used > width && i > from)
                        break;
                }
                if (i >= to)
                {
                    m_lines.push_back(core::stringw(text + from, to - from));
                    break;
                }
                // With 10 pixels per character and a width of 50, "ab cde fgh" overflows at the e,
                // goes back to the blank and gives "ab", then "cde" and "fgh". A word with no
                // blank before it on the line is cut at i instead.
                const u32 cut = lastBreak > from ? lastBreak : i;
                m_lines.push_back(core::stringw(text + from, cut - from));
                from = cut;
                while (from < to && text[from] == L' ')
                    ++from;
                // Only blanks were left, so no empty line is added for them.
                if (from >= to)
                    break;
            }
        }
        start = end + 1;
    }
    return m_lines;
}

void CVelk2DOverlayNode::drawTextLines(const core::recti& layout, video::SColor color)
{
    const bool centred = alignment == 1;
    const std::vector<core::stringw> lines = layoutLines(layout.getWidth());
    if (lines.size() == 1)
    {
        // A single line leaves the centring in both directions to the font; several lines are
        // placed one by one below.
        m_font->draw(lines[0], layout, color, centred, centred, &layout);
        return;
    }
    // Positions are kept in 64 bits, since the line count times the line height could exceed 32
    // bits for a very long text.
    const s64 lineHeight = m_font->getDimension(L" ").Height;
    const s64 height = lineHeight * static_cast<s64>(lines.size());
    s64 top = layout.UpperLeftCorner.Y;
    // Three lines of 20 in a panel 64 high start 2 pixels down. Five lines start 18 pixels above
    // the panel, so the overflow is shared between top and bottom and clipped.
    if (centred)
        top += (layout.getHeight() - height) / 2;
    for (const core::stringw& line : lines)
    {
        // Lines wholly outside the panel are not drawn at all.
        if (top + lineHeight > layout.UpperLeftCorner.Y && top < layout.LowerRightCorner.Y)
        {
            const s32 y = static_cast<s32>(top);
            const core::recti row(layout.UpperLeftCorner.X, y, layout.LowerRightCorner.X,
                                  static_cast<s32>(top + lineHeight));
            m_font->draw(line, row, color, centred, false, &layout);
        }
        top += lineHeight;
        if (top >= layout.LowerRightCorner.Y)
            break;
    }
}

scene::ISceneNode* CVelk2DOverlayNode::clone(scene::ISceneNode* newParent, scene::ISceneManager* newManager)
{
    // A missing parent or manager means the overlay's own, so the copy becomes a sibling by
    // default.
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelk2DOverlayNode* node = new CVelk2DOverlayNode(newParent, newManager, ID, m_gui, m_cursor);
    node->cloneMembers(this, newManager);
    node->pixelMode = pixelMode;
    node->pixelRect = pixelRect;
    for (int i = 0; i < 4; ++i)
        node->fractionRect[i] = fractionRect[i];
    node->drawBackground = drawBackground;
    node->backgroundColor = backgroundColor;
    // The copy shares the textures and the font with this overlay, each setter taking a reference
    // for the copy.
    node->setImage(m_image);
    node->setHoverImage(m_hoverImage);
    node->keepAspectRatio = keepAspectRatio;
    node->drawText = drawText;
    node->alignment = alignment;
    node->setText(m_text.c_str());
    node->fontDescription = fontDescription;
    node->textColor = textColor;
    node->hoverAnimate = hoverAnimate;
    node->hoverSetsTextColor = hoverSetsTextColor;
    node->hoverTextColor = hoverTextColor;
    node->hoverSetsBackground = hoverSetsBackground;
    node->hoverBackgroundColor = hoverBackgroundColor;
    node->hoverShowsImage = hoverShowsImage;
    node->wrapText = wrapText;
    node->setFont(m_font);

    // The parent took its own reference in the constructor, so the creating one is given up here.
    // A copy with no parent keeps it for the caller.
    if (newParent)
        node->drop();
    return node;
}

// Attributes that depend on a switched-off option are left out. deserializeAttributes checks for
// most of those before reading, so the stored values survive while their option is off.
void CVelk2DOverlayNode::serializeAttributes(io::IAttributes* out,
                                             io::SAttributeReadWriteOptions* options) const
{
    if (!out || usesEngineAttributeSet(options))
        return;
    out->addString("Name", Name.c_str());
    out->addBool("Visible", IsVisible);
    out->addEnum("Position Mode", POSITION_MODE_NAMES[pixelMode ? 0 : 1], POSITION_MODE_NAMES);
    if (pixelMode)
    {
        out->addInt("Pos X (pixels)", pixelRect.UpperLeftCorner.X);
        out->addInt("Pos Y (pixels)", pixelRect.UpperLeftCorner.Y);
        out->addInt("Width (pixels)", pixelRect.LowerRightCorner.X);
        out->addInt("Height (pixels)", pixelRect.LowerRightCorner.Y);
    }
    else
    {
        // Shown as percent and stored as fractions: 0.5 is written as 50, and reading divides by
        // 100 again.
        out->addFloat("Pos X (percent)", fractionRect[0] * 100);
        out->addFloat("Pos Y (percent)", fractionRect[1] * 100);
        out->addFloat("Width (percent)", fractionRect[2] * 100);
        out->addFloat("Height (percent)", fractionRect[3] * 100);
    }
    out->addBool("Draw Background", drawBackground);
    if (drawBackground)
    {
        out->addColor("Background Color", backgroundColor);
        out->addInt("Alpha", static_cast<s32>(backgroundColor.getAlpha()));
    }
    out->addTexture("Image", m_image);
    if (m_image)
        out->addBool("Keep Aspect Ratio", keepAspectRatio);
    out->addBool("Draw Text", drawText);
    if (drawText)
    {
        out->addString("Text", m_text.c_str());
        out->addEnum("Alignment", ALIGNMENT_NAMES[alignment == 1 ? 1 : 0], ALIGNMENT_NAMES);
        out->addColor("TextColor", textColor);
        out->addString("Font", fontForPanel(fontDescription).c_str());
    }
    out->addBool("OnHover Animate", hoverAnimate);
    if (!hoverAnimate)
        return;
    out->addBool("OnHover Set TextColor", hoverSetsTextColor);
    if (hoverSetsTextColor)
        out->addColor("OnHover TextColor", hoverTextColor);
    out->addBool("OnHover Set BackgroundColor", hoverSetsBackground);
    if (hoverSetsBackground)
        out->addColor("OnHover BackgroundColor", hoverBackgroundColor);
    out->addBool("OnHover Show Image", hoverShowsImage);
    if (hoverShowsImage)
        out->addTexture("OnHover Image", m_hoverImage);
}

void CVelk2DOverlayNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in || usesEngineAttributeSet(options))
        return;
    // Remembered before anything is read, to tell at the end whether the font must be made again.
    const bool hadText = drawText;
    const core::stringc oldFont = fontDescription;

    setName(in->getAttributeAsString("Name"));
    setVisible(in->getAttributeAsBool("Visible"));
    const bool newPixelMode = in->getAttributeAsEnumeration("Position Mode", POSITION_MODE_NAMES) == 0;
    // On a change of mode the incoming numbers still belong to the old mode, so they are skipped
    // and the current rectangle is converted, keeping the panel in place.
    if (in->existsAttribute("Position Mode") && newPixelMode != pixelMode)
    {
        if (newPixelMode)
        {
            // Must run while pixelMode is still false, so that the rectangle comes from the
            // fractions. It returns corners, while pixelRect stores width and height: 400 to 533
            // is stored as 400 and 133.
            const core::recti layout = getRectangle(false);
            pixelRect = core::recti(layout.UpperLeftCorner.X, layout.UpperLeftCorner.Y, layout.getWidth(),
                                    layout.getHeight());
        }
        else
        {
            const core::dimension2di viewport = viewportSize();
            // With no viewport to divide by, the earlier fractions are kept.
            if (viewport.Width != 0 && viewport.Height != 0)
            {
                fractionRect[0] = static_cast<f32>(pixelRect.UpperLeftCorner.X) / viewport.Width;
                fractionRect[1] = static_cast<f32>(pixelRect.UpperLeftCorner.Y) / viewport.Height;
                fractionRect[2] = static_cast<f32>(pixelRect.LowerRightCorner.X) / viewport.Width;
                fractionRect[3] = static_cast<f32>(pixelRect.LowerRightCorner.Y) / viewport.Height;
            }
        }
        pixelMode = newPixelMode;
    }
    else if (pixelMode)
    {
        pixelRect.UpperLeftCorner.X = in->getAttributeAsInt("Pos X (pixels)");
        pixelRect.UpperLeftCorner.Y = in->getAttributeAsInt("Pos Y (pixels)");
        pixelRect.LowerRightCorner.X = in->getAttributeAsInt("Width (pixels)");
        pixelRect.LowerRightCorner.Y = in->getAttributeAsInt("Height (pixels)");
    }
    else
    {
        fractionRect[0] = in->getAttributeAsFloat("Pos X (percent)") / 100;
        fractionRect[1] = in->getAttributeAsFloat("Pos Y (percent)") / 100;
        fractionRect[2] = in->getAttributeAsFloat("Width (percent)") / 100;
        fractionRect[3] = in->getAttributeAsFloat("Height (percent)") / 100;
    }
    drawBackground = in->getAttributeAsBool("Draw Background");
    if (in->existsAttribute("Background Color"))
        backgroundColor = in->getAttributeAsColor("Background Color");
    // Read after the colour, so the separate alpha value, limited to 0 to 255, wins over the
    // colour's own.
    if (in->existsAttribute("Alpha"))
        backgroundColor.setAlpha(static_cast<u32>(core::clamp(in->getAttributeAsInt("Alpha"), 0, 255)));
    if (in->existsAttribute("Image"))
        setImage(in->getAttributeAsTexture("Image"));
    if (in->existsAttribute("Keep Aspect Ratio"))
        keepAspectRatio = in->getAttributeAsBool("Keep Aspect Ratio");
    drawText = in->getAttributeAsBool("Draw Text");
    if (in->existsAttribute("Text"))
        setText(in->getAttributeAsString("Text").c_str());
    if (in->existsAttribute("Alignment"))
        alignment = in->getAttributeAsEnumeration("Alignment", ALIGNMENT_NAMES) == 1 ? 1 : 0;
    if (in->existsAttribute("TextColor"))
    {
        textColor = in->getAttributeAsColor("TextColor");
        // Text colours set through attributes are always opaque, whatever alpha came with them.
        textColor.setAlpha(255);
    }
    // Puts back the prefix that fontForPanel removed for display.
    if (in->existsAttribute("Font"))
        fontDescription = trimmed(core::stringc(FONT_PREFIX) + in->getAttributeAsString("Font"));
    hoverAnimate = in->getAttributeAsBool("OnHover Animate");
    if (in->existsAttribute("OnHover Set TextColor"))
        hoverSetsTextColor = in->getAttributeAsBool("OnHover Set TextColor");
    if (in->existsAttribute("OnHover TextColor"))
    {
        hoverTextColor = in->getAttributeAsColor("OnHover TextColor");
        hoverTextColor.setAlpha(255);
    }
    if (in->existsAttribute("OnHover Set BackgroundColor"))
        hoverSetsBackground = in->getAttributeAsBool("OnHover Set BackgroundColor");
    if (in->existsAttribute("OnHover BackgroundColor"))
    {
        hoverBackgroundColor = in->getAttributeAsColor("OnHover BackgroundColor");
        // The hover background takes the normal background's alpha, so this must follow the
        // reading of "Alpha" above.
        hoverBackgroundColor.setAlpha(backgroundColor.getAlpha());
    }
    if (in->existsAttribute("OnHover Show Image"))
        hoverShowsImage = in->getAttributeAsBool("OnHover Show Image");
    if (hoverAnimate)
        setHoverImage(in->getAttributeAsTexture("OnHover Image"));

    const bool hasText = drawText;
    // Making a font is left out when neither the description nor the text switch changed.
    if (hasText != hadText || fontDescription != oldFont)
        remakeFont();
}

// One description serves both directions; only reading goes on to the part after the early return.
void CVelk2DOverlayNode::describe(CVelkArchive& ar)
{
    const bool reading = ar.isReading();
    ar.ioFlagWord("wrapText", wrapText);
    // Comes before the rectangle, whose group chooses pixels or fractions by this value.
    ar.io("pixelMode", pixelMode);
    ar.ioGroup("rectangle",
               [&](CVelkArchive& a)
               {
                   if (pixelMode)
                   {
                       a.io("x", pixelRect.UpperLeftCorner.X);
                       a.io("y", pixelRect.UpperLeftCorner.Y);
                       a.io("width", pixelRect.LowerRightCorner.X);
                       a.io("height", pixelRect.LowerRightCorner.Y);
                   }
                   else
                   {
                       a.io("x", fractionRect[0]);
                       a.io("y", fractionRect[1]);
                       a.io("width", fractionRect[2]);
                       a.io("height", fractionRect[3]);
                   }
               });
    ar.io("drawBackground", drawBackground);
    ar.io("backgroundColor", backgroundColor);
    // The archive works on local copies, so the counted members change only through their setters
    // below.
    video::ITexture* image = m_image;
    ar.ioTexture("image", image);
    video::ITexture* hoverImage = m_hoverImage;
    ar.ioTexture("hoverImage", hoverImage);
    ar.io("keepAspectRatio", keepAspectRatio);
    ar.io("drawText", drawText);
    ar.io("alignment", alignment);
    core::stringc text = m_text;
    ar.io("text", text);
    ar.io("font", fontDescription);
    ar.io("textColor", textColor);
    ar.io("hoverAnimate", hoverAnimate);
    ar.io("hoverSetsTextColor", hoverSetsTextColor);
    ar.io("hoverTextColor", hoverTextColor);
    ar.io("hoverSetsBackground", hoverSetsBackground);
    ar.io("hoverBackgroundColor", hoverBackgroundColor);
    ar.io("hoverShowsImage", hoverShowsImage);
    if (!reading)
        return;
    setImage(image);
    setHoverImage(hoverImage);
    // Through setText, so that the decoded characters are renewed along with the bytes.
    setText(text.c_str());
    // Also for a text that is empty now: text set later shows in the overlay's own font.
    if (drawText)
        remakeFont();
}

} // namespace velk
