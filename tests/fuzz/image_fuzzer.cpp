// libFuzzer target: any bytes as an image a document embeds, through the path a document's images
// take: handed to the document's resources, then asked for by name as a scene or script would, which
// decodes them with the checked decoders. The first byte picks the name's extension (TGA has no
// signature and goes by its name); the rest is the image.
#include "FuzzSupport.h"

#include "velklib/document/CVelkEngineResources.h"

using namespace irr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const NAMES[] = {"image.png", "image.jpg", "image.bmp", "image.tga",
                                        "image.pcx", "image.ppm", "image.psd", "image"};
    const char* name = NAMES[data[0] % (sizeof NAMES / sizeof NAMES[0])];
    IrrlichtDevice* device = fuzzsupport::nullDevice();
    io::IReadFile* file = fuzzsupport::memoryFile(data + 1, size - 1);
    velk::CVelkEngineResources* resources = new velk::CVelkEngineResources(device, nullptr);
    resources->releaseWhenDropped();
    if (resources->takesImage(name))
        resources->addImage(name, file, 0, static_cast<u32>(size - 1));
    file->drop();
    resources->getTexture(name);
    resources->drop();
    fuzzsupport::clearDevice();
    return 0;
}
