#pragma once

#include <irrlicht.h>

#include <string>

// The decoders behind decodeImage, one file each. Each checks the image's size against the limits of
// ImageDecoding.h before it allocates, decodes into an engine image of the driver, and frees
// everything it made on every way out. The caller drops the image.
namespace velk::imagedecoders
{

irr::video::IImage* decodePng(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                              std::string& error);
irr::video::IImage* decodeJpeg(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                               std::string& error);
irr::video::IImage* decodeBmp(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                              std::string& error);

// The size limits every image shares; false with `error` set when they are passed.
bool checkImageSize(irr::u64 width, irr::u64 height, irr::u32 bytesPerPixel, std::string& error);
// The same with the reason written into `message`, for decoders that leave through longjmp and so
// keep no object with a destructor on their stack.
bool checkImageSize(irr::u64 width, irr::u64 height, irr::u32 bytesPerPixel, char* message, size_t capacity);

} // namespace velk::imagedecoders
