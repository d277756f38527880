// FreeType draws the glyphs as on Linux; the faces come from the fonts the page ships (FontLookup.web.cpp).
#include "platform/text/GlyphSheet.linux.cpp"
