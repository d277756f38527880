#pragma once

#include <irrlicht.h>

#include <csetjmp>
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
irr::video::IImage* decodeTga(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                              std::string& error);
irr::video::IImage* decodePcx(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                              std::string& error);
irr::video::IImage* decodePpm(irr::video::IVideoDriver* driver, const irr::u8* data, size_t size,
                              std::string& error);

// The size limits every image shares; false with `error` set when they are passed.
bool checkImageSize(irr::u64 width, irr::u64 height, irr::u32 bytesPerPixel, std::string& error);

// What a decoder built on a library that leaves errors through longjmp (libpng, libjpeg) holds across
// the jump, which runs no destructors: the image being filled and the reason the decode gave up.
// Each decoder adds its library's state and frees it before finish.
struct SLongjmpDecode
{
    irr::video::IImage* image = nullptr;
    std::jmp_buf jump;
    char message[320] = "";

    // Writes the reason into message; always false, so that `return fail(...)` gives up.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // checkImageSize with its reason written into message.
    bool checkSize(irr::u64 width, irr::u64 height, irr::u32 bytesPerPixel);
    // The image to decode into, or false with "out of memory".
    bool createImage(irr::video::IVideoDriver* driver, irr::video::ECOLOR_FORMAT format, irr::u32 width,
                     irr::u32 height);
    // The decoded image, handed to the caller, when `decoded`; otherwise null with `error` set to the
    // reason and the image dropped.
    irr::video::IImage* finish(bool decoded, std::string& error);
};

} // namespace velk::imagedecoders
