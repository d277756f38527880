#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

#include <vector>

namespace velk
{

// A 2D panel over the 3D view: a coloured background, an image and text, placed in pixels or in
// fractions of the viewport. The text's lines (it may hold line breaks, and long lines wrap at the
// panel's width when asked) are each centred on their own when the text is centred. It can change its look
// while the mouse is over it, and click triggers test its rectangle. Overlays are drawn after every 3D pass,
// in scene-tree order.
class CVelk2DOverlayNode : public irr::scene::ISceneNode, public IVelkSerializationSupport
{
public:
    static constexpr const char* DEFAULT_FONT = "#fnt_10;Default;Arial;Normal;Normal;False";

    // The cursor control (may be null) is held with a reference; the GUI environment is not.
    CVelk2DOverlayNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                       irr::gui::IGUIEnvironment* gui, irr::gui::ICursorControl* cursor);
    ~CVelk2DOverlayNode() override;

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_2D_OVERLAY; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override { return false; }

    // The overlay's rectangle in whole pixels of the viewport; scaled, in pixels of the screen.
    irr::core::recti getRectangle(bool scaled) const;
    // Whether the mouse was over the overlay when it was last drawn (hover look on).
    bool isHovered() const;

    // Replaces the text; null is ignored. The font stays as it is.
    void setText(const irr::c8* text);
    const irr::core::stringc& getText() const { return m_text; }
    // Makes the font from the description again (the built-in font stays when that fails).
    void remakeFont();

    void setImage(irr::video::ITexture* texture);
    void setHoverImage(irr::video::ITexture* texture);
    irr::video::ITexture* getImage() const { return m_image; }
    irr::video::ITexture* getHoverImage() const { return m_hoverImage; }
    irr::gui::IGUIFont* getFont() const { return m_font; }

    bool pixelMode = false;
    irr::core::recti pixelRect{100, 100, 128, 64}; // x, y, width, height
    irr::f32 fractionRect[4] = {0.5f, 0.5f, 1.0f / 6, 1.0f / 6};
    bool drawBackground = true;
    irr::video::SColor backgroundColor{0x80808080};
    bool keepAspectRatio = false;
    bool drawText = false;
    irr::u8 alignment = 1; // 0 top left, 1 centred
    irr::core::stringc fontDescription = DEFAULT_FONT;
    irr::video::SColor textColor{0xFFFFFFFF};
    bool hoverAnimate = false;
    bool hoverSetsTextColor = true;
    irr::video::SColor hoverTextColor{0xFF808080};
    bool hoverSetsBackground = true;
    irr::video::SColor hoverBackgroundColor{0x80C8C8C8};
    bool hoverShowsImage = false;
    // Lines wider than the panel break between words (a word wider than the panel, between characters).
    bool wrapText = false;

    // The text's lines as drawn with the overlay's font into a panel `width` pixels wide.
    std::vector<irr::core::stringw> layoutLines(irr::s32 width) const;

private:
    void drawTextLines(const irr::core::recti& layout, irr::video::SColor color);
    void setFont(irr::gui::IGUIFont* font);
    irr::core::dimension2di viewportSize() const;
    irr::core::dimension2di screenSize() const;
    irr::core::recti scaleToScreen(irr::core::recti r) const;
    bool cursorInside(const irr::core::recti& screenRect) const;

    irr::gui::IGUIEnvironment* m_gui;
    irr::gui::ICursorControl* m_cursor;
    irr::video::ITexture* m_image = nullptr;
    irr::video::ITexture* m_hoverImage = nullptr;
    irr::gui::IGUIFont* m_font = nullptr;
    irr::core::stringc m_text;
    // The text as drawn, decoded once when it changes.
    irr::core::stringw m_wideText;
    // The lines of the last layout, and what it was made for.
    mutable std::vector<irr::core::stringw> m_lines;
    mutable irr::core::stringw m_linesText;
    mutable irr::s32 m_linesWidth = -1;
    mutable irr::gui::IGUIFont* m_linesFont = nullptr;
    mutable bool m_linesWrapped = false;
    irr::core::aabbox3df m_box{0, 0, 0, 0, 0, 0};
    mutable bool m_hovered = false;
};

// The text of a document as characters: UTF-8 when the bytes are valid UTF-8, else one character per
// byte (Latin-1), as older documents hold it.
irr::core::stringw decodeDocumentText(const irr::c8* text);

} // namespace velk
