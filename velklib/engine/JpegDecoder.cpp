#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

using namespace irr;

namespace velk::imagedecoders
{
namespace
{

struct SJpegDecode : SLongjmpDecode
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    bool created = false;
    JSAMPLE* cmykRow = nullptr;
};
static_assert(sizeof SLongjmpDecode::message >= JMSG_LENGTH_MAX, "libjpeg's messages fit");

SJpegDecode* decodeOf(j_common_ptr info)
{
    return static_cast<SJpegDecode*>(info->client_data);
}

void onError(j_common_ptr info)
{
    SJpegDecode* decode = decodeOf(info);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    decode->fail("%s", text);
    std::longjmp(decode->jump, 1);
}

// Warnings (corrupt data, a premature end) leave what could be decoded: a damaged photo still shows.
void onMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

// The whole file is in the buffer from the start; asked for more, the source ends the image with an
// end-of-image marker of its own, as many times as it is asked, so libjpeg never reads past the data.
boolean fillInput(j_decompress_ptr info)
{
    static const JOCTET END_OF_IMAGE[] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = END_OF_IMAGE;
    info->src->bytes_in_buffer = sizeof END_OF_IMAGE;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    if (static_cast<unsigned long>(count) >= info->src->bytes_in_buffer)
    {
        fillInput(info);
        return;
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// A progressive file of many tiny scans would make the decoder pass over the whole image for each.
void onProgress(j_common_ptr info)
{
    const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > static_cast<int>(VELK_MAX_JPEG_SCANS))
    {
        SJpegDecode* decode = decodeOf(info);
        decode->fail("more than %u scans", VELK_MAX_JPEG_SCANS);
        std::longjmp(decode->jump, 1);
    }
}

void release(SJpegDecode& decode)
{
    delete[] decode.cmykRow;
    decode.cmykRow = nullptr;
    if (decode.created)
        jpeg_destroy_decompress(&decode.info);
    decode.created = false;
}

// The decode itself; true with decode.image set, false with decode.message set. Nothing here may
// need a destructor: an error leaves through longjmp.
bool run(SJpegDecode& decode, video::IVideoDriver* driver, const u8* data, size_t size)
{
    decode.info.client_data = &decode;
    decode.info.err = jpeg_std_error(&decode.errors);
    decode.errors.error_exit = onError;
    decode.errors.output_message = onMessage;
    if (setjmp(decode.jump))
        return false;
    jpeg_create_decompress(&decode.info);
    decode.created = true;
    // Whatever the file asks for, libjpeg's own working memory stays within the image limit.
    decode.info.mem->max_memory_to_use = static_cast<long>(VELK_MAX_IMAGE_BYTES);

    decode.source.init_source = initSource;
    decode.source.fill_input_buffer = fillInput;
    decode.source.skip_input_data = skipInput;
    decode.source.resync_to_restart = jpeg_resync_to_restart;
    decode.source.term_source = termSource;
    decode.source.next_input_byte = data;
    decode.source.bytes_in_buffer = size;
    decode.info.src = &decode.source;
    decode.progress.progress_monitor = onProgress;
    decode.info.progress = &decode.progress;

    if (jpeg_read_header(&decode.info, TRUE) != JPEG_HEADER_OK)
        return decode.fail("the file holds no image");
    const u32 width = decode.info.image_width;
    const u32 height = decode.info.image_height;
    if (!decode.checkSize(width, height, 3))
        return false;
    if (static_cast<u64>(width) * height > static_cast<u64>(size) * VELK_MAX_JPEG_PIXELS_PER_BYTE)
        return decode.fail("its %u x %u pixels cannot come from a file of %zu bytes", width, height, size);
    const bool cmyk = decode.info.jpeg_color_space == JCS_CMYK || decode.info.jpeg_color_space == JCS_YCCK;
    decode.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    decode.info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&decode.info);
    if (decode.info.output_width != width || decode.info.output_height != height ||
        decode.info.output_components != (cmyk ? 4 : 3))
        return decode.fail("unexpected output layout");
    if (!decode.createImage(driver, video::ECF_R8G8B8, width, height))
        return false;
    if (cmyk)
        decode.cmykRow = new JSAMPLE[static_cast<size_t>(width) * 4];
    u8* pixels = static_cast<u8*>(decode.image->lock());
    const u32 pitch = decode.image->getPitch();
    while (decode.info.output_scanline < height)
    {
        u8* row = pixels + static_cast<size_t>(decode.info.output_scanline) * pitch;
        JSAMPROW target = cmyk ? decode.cmykRow : row;
        if (jpeg_read_scanlines(&decode.info, &target, 1) != 1)
        {
            // Rows the decoder did not give stay grey, as those after the end of the data do.
            const size_t done = static_cast<size_t>(decode.info.output_scanline) * pitch;
            std::memset(pixels + done, 0x80, static_cast<size_t>(height) * pitch - done);
            break;
        }
        if (cmyk)
        {
            // Photoshop writes CMYK inverted: the stored values are 255 - ink.
            for (u32 x = 0; x < width; ++x)
            {
                const u32 k = decode.cmykRow[x * 4 + 3];
                for (u32 c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<u8>(decode.cmykRow[x * 4 + c] * k / 255);
            }
        }
    }
    decode.image->unlock();
    // What follows the last row (markers, trailing bytes) is not read: the image is complete, and
    // destroying the decompressor ends it.
    return true;
}

} // namespace

video::IImage* decodeJpeg(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8)
    {
        error = "not a JPEG file";
        return nullptr;
    }
    SJpegDecode* decode = new SJpegDecode();
    const bool decoded = run(*decode, driver, data, size);
    release(*decode);
    video::IImage* image = decode->finish(decoded, error);
    delete decode;
    return image;
}

} // namespace velk::imagedecoders
