// What embedded images cost as their number grows: documents embedding 1,000 and 16,000 one-pixel
// BMP images (none of them shown by a scene), loaded in turns in the same run. Prints the CPU time
// per image of each load and their ratio; a load linear in the number of images keeps it near 1.
// Then the same with every image asked for by name once loaded, which makes each a texture: the
// engine's driver sorts its texture list at each texture it adds, so that ratio shows what a
// presentation pays that really uses thousands of images.
//
// usage: embedded_image_bench

#include "BenchSupport.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/ImageDecoding.h"

#include <irrlicht.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace irr;

namespace
{

std::vector<u8> bmp(u8 blue)
{
    return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,    1, 0, 24,
            0,   0,   0,  0, 0, 4, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, blue, 2, 3, 0};
}

std::vector<u8> documentOf(IrrlichtDevice* device, int images)
{
    velk::CVelkSerializer out;
    {
        velk::CVelkDocument doc(device, nullptr);
        velk::CVelkScene* scene = doc.createScene(velk::VST_3D);
        doc.addScene(scene);
        scene->drop();
        doc.serialize(out);
    }
    out.beginChunk(velk::VCID_EMBEDDED_FILES);
    for (int i = 0; i < images; ++i)
    {
        const std::vector<u8> image = bmp(static_cast<u8>(i));
        out.writeEmbeddedFile(velk::VEK_IMAGE, ("image" + std::to_string(i) + ".bmp").c_str(), image.data(),
                              image.size());
    }
    out.endChunk();
    return out.getBytes();
}

// CPU seconds per image of loading the document (and asking for each image when `askEach`).
double secondsPerImage(IrrlichtDevice* device, const std::vector<u8>& bytes, int images, bool askEach)
{
    const double start = bench::cpuNow();
    io::IReadFile* file = device->getFileSystem()->createMemoryReadFile(
        const_cast<u8*>(bytes.data()), static_cast<s32>(bytes.size()), "images.vlkd", false);
    velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
    doc->load(file);
    file->drop();
    std::string error;
    for (int i = 0; askEach && i < images; ++i)
        velk::getTextureSafely(device->getVideoDriver(), device->getFileSystem(),
                               ("image" + std::to_string(i) + ".bmp").c_str(), error);
    const double seconds = bench::cpuNow() - start;
    doc->drop();
    return seconds / images;
}

} // namespace

int main()
{
    IrrlichtDevice* device = bench::createNullDevice();
    if (!device)
    {
        std::fprintf(stderr, "embedded_image_bench: no null device\n");
        return 1;
    }
    const int few = 1000, many = 16000;
    const std::vector<u8> small = documentOf(device, few), large = documentOf(device, many);
    for (bool askEach : {false, true})
    {
        const double baseline = secondsPerImage(device, small, few, askEach);
        const double measured = secondsPerImage(device, large, many, askEach);
        std::printf("%s: %.2f us per image of %d, %.2f us per image of %d, ratio %.2f\n",
                    askEach ? "load and ask for each" : "load", baseline * 1e6, few, measured * 1e6, many,
                    measured / baseline);
    }
    device->drop();
    return 0;
}
