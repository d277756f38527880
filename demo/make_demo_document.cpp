// Writes a small document of coloured scenes, played by the demo until the bundled presentation
// is built from its scene description.

#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"

#include <irrlicht.h>

#include <iostream>

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists. Asking for --help as the
    // one argument exits with 0, a wrong count with 2.
    if (argc != 2 || std::string(argv[1]) == "--help")
    {
        std::cerr << "usage: make-demo-document OUT.vlkd\n";
        return argc == 2 ? 0 : 2;
    }
    irr::SIrrlichtCreationParameters params;
    // The null driver opens no window, so the tool also runs without a display.
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(params);
    if (!device)
    {
        std::cerr << "make-demo-document: cannot start the engine\n";
        return 1;
    }
    {
        velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
        document->getSettings().title = "Ostrilo demo";
        const struct
        {
            const char* name;
            // ARGB with alpha in the top byte: 0xFF1E6E78 is opaque with red 30, green 110, blue
            // 120.
            irr::u32 color;
        } scenes[] = {{"Teal", 0xFF1E6E78}, {"Amber", 0xFFE0A030}, {"Plum", 0xFF603060}};
        for (const auto& entry : scenes)
        {
            velk::CVelkScene* scene = document->createScene(velk::VST_3D);
            scene->setName(entry.name);
            scene->setBackgroundColor(irr::video::SColor(entry.color));
            document->addScene(scene);
            // Gives up this loop's reference from createScene; the document still needs the scene
            // in serialize below.
            scene->drop();
        }
        document->setStartSceneIndex(0);
        velk::CVelkSerializer* out = new velk::CVelkSerializer();
        document->serialize(*out);
        // The result is kept so that the serializer and the document are dropped on both paths,
        // before the device.
        const bool saved = out->saveTo(argv[1]);
        out->drop();
        document->drop();
        if (!saved)
        {
            std::cerr << "make-demo-document: cannot write " << argv[1] << "\n";
            device->drop();
            return 1;
        }
    }
    device->drop();
    return 0;
}
