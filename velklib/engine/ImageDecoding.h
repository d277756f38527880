#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

namespace velk
{

// Images come from documents and from the files they name, so their bytes are untrusted, and the
// engine's own loaders are not safe on hostile data: no engine loader sees them. PNG and JPEG are
// decoded here with the libraries' checked interfaces, BMP, TGA, PCX and the portable maps (PBM,
// PGM, PPM) by our own code; the engine's other formats (PSD, SGI, DDS, Quake's WAL and LMP) are
// refused with a reason. Whatever the header claims, an image is refused before anything is
// allocated for it when
// - a side is longer than VELK_MAX_IMAGE_SIDE pixels, or its decoded pixels take more than
//   VELK_MAX_IMAGE_BYTES;
// - its file cannot hold that many pixels: a PNG's compressed data expands at most 1032 times (the
//   limit of deflate), a JPEG is given at most VELK_MAX_JPEG_PIXELS_PER_BYTE pixels per byte of its
//   file, an uncompressed BMP, TGA, PCX or PPM must hold all its rows, a run-length coded BMP at most
//   VELK_MAX_RLE_PIXELS_PER_BYTE pixels per byte, a run-length coded TGA or PCX no more than its runs
//   can give.
// A JPEG cut short is decoded as far as its data goes (the rest stays grey), as viewers do; any
// other image cut short is refused.
constexpr irr::u32 VELK_MAX_IMAGE_SIDE = 16384;
constexpr irr::u64 VELK_MAX_IMAGE_BYTES = 256ull << 20;
constexpr irr::u64 VELK_MAX_JPEG_PIXELS_PER_BYTE = 4096;
constexpr irr::u64 VELK_MAX_RLE_PIXELS_PER_BYTE = 256;
// A progressive JPEG is refused after this many scans: each scan passes over the whole image, and
// encoders write about ten.
constexpr irr::u32 VELK_MAX_JPEG_SCANS = 100;

// The pixels of an image file held in `data`; `name` picks the format where the bytes do not say it
// (TGA). Null with `error` set when the image is refused or damaged. The caller drops it.
irr::video::IImage* decodeImage(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                                const irr::io::path& name, std::string& error);

// The bytes of `file` from its position on, read in pieces so that memory follows the bytes really
// there, not the size the file claims; false when there are more than `maxBytes`.
bool readAllBytes(irr::io::IReadFile* file, std::vector<irr::u8>& bytes, irr::u64 maxBytes);

// decodeImage on the contents of `file`.
irr::video::IImage* decodeImageFile(irr::video::IVideoDriver* driver, irr::io::IReadFile* file,
                                    std::string& error);

// The smaller levels of a mipmap chain of `image` kept at `kept` (its own size, or the size a driver
// scales it to first): each level the average of 2 x 2 pixels of the one above, halving down to 1 x 1
// and repeating 1 x 1 up to `minimumLevels` levels, one after another without gaps, in the image's
// format. Empty for formats other than A8R8G8B8 and R8G8B8.
std::vector<irr::u8> makeMipMapLevels(irr::video::IVideoDriver* driver, irr::video::IImage* image,
                                      const irr::core::dimension2du& kept, int minimumLevels);

// Decodes `file` and adds the image to the driver's textures as `name`. With Burning's Video, its
// mipmap levels are made here (makeMipMapLevels), which costs a fraction of the driver's own filter. Null
// with `error` set when the image cannot be read.
irr::video::ITexture* addTextureFromFile(irr::video::IVideoDriver* driver, irr::io::IReadFile* file,
                                         const irr::io::path& name, std::string& error);

// Images whose textures are made when first asked for: the driver sorts its whole list of textures at
// each one it adds, so that adding thousands up front takes time quadratic in their number. A source
// makes the texture of a name it holds, or gives null.
class IDeferredTextures
{
public:
    virtual irr::video::ITexture* makeDeferredTexture(const irr::io::path& name) = 0;

protected:
    ~IDeferredTextures() = default;
};
// Lists a source of textures of `driver` for getTextureSafely, until it is taken off the list.
void addDeferredTextures(irr::video::IVideoDriver* driver, IDeferredTextures* source);
void removeDeferredTextures(IDeferredTextures* source);

// Textures kept beside the driver's list rather than in it. The driver sorts its whole list at each
// texture it adds, so that a presentation asking for thousands of its images by name would take time
// quadratic in their number; made here, the texture goes through the list for a moment only, and the
// list stays as short as the host keeps it. Such a texture is found by name through findTexture below,
// and is given back with removeTexture; until then this list holds one reference to it, as the
// driver's list does to its own, and one to the driver, so that a name never finds a texture of a
// driver that has gone. (Textures that are given back only when the driver goes, those of scenes
// that outlive their document, keep the driver to the end of the process.)
//
// The texture of `image` under `name` (null when the driver makes none), listed beside the driver's.
irr::video::ITexture* addTextureBeside(irr::video::IVideoDriver* driver, const irr::io::path& name,
                                       irr::video::IImage* image);
// The texture of `name` in the driver's list, else in the list beside it. Names compare as the
// driver compares them.
irr::video::ITexture* findTexture(irr::video::IVideoDriver* driver, const irr::io::path& name);
// Takes `texture` off whichever list has it, as IVideoDriver::removeTexture does.
void removeTexture(irr::video::IVideoDriver* driver, irr::video::ITexture* texture);
// Whether `texture` is in the list beside the driver's.
bool isTextureBeside(irr::video::IVideoDriver* driver, irr::video::ITexture* texture);
// How many textures the driver has, in either list.
irr::u32 textureCount(irr::video::IVideoDriver* driver);

// What IVideoDriver::getTexture(name) does, with the image decoded here: a texture already loaded
// under the name (or its absolute path; in either list), or one a listed source of deferred textures makes,
// is returned; otherwise the file is opened through the file system and its texture is added under the opened
// file's name. Null when there is no such file or it cannot be decoded (`error` then says why).
irr::video::ITexture* getTextureSafely(irr::video::IVideoDriver* driver, irr::io::IFileSystem* fileSystem,
                                       const irr::io::path& name, std::string& error);

} // namespace velk
