// libFuzzer target: any bytes loaded as a document, the way the player loads the document of a
// published file, on the null driver: the document with its embedded files and every scene, then the
// start scene drawn for a few frames so that its nodes and behaviours run on what was read.
#include "FuzzSupport.h"

#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"

using namespace irr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IrrlichtDevice* device = fuzzsupport::nullDevice();
    io::IReadFile* file = fuzzsupport::memoryFile(data, size);
    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    document->load(file);
    file->drop();
    if (velk::CVelkScene* scene = document->getStartScene())
    {
        if (scene::ISceneManager* smgr = scene->getSceneManager())
        {
            video::IVideoDriver* driver = device->getVideoDriver();
            for (u32 frame = 0; frame < 3; ++frame)
            {
                device->getTimer()->setTime(frame * 40);
                driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
                smgr->drawAll();
                driver->endScene();
            }
        }
    }
    document->drop();
    fuzzsupport::clearDevice();
    return 0;
}
