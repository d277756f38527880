// vlkd-skybox: cuts a panorama (an equirectangular image, 360 degrees across and 180 degrees high) into
// the six face images of a sky box node, in the faces' own orientation.

#include "tools/common/ToolCommandLine.h"
#include "tools/common/ToolSupport.h"
#include "velklib/engine/ImageDecoding.h"

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{

// Projects a panorama onto the six sides of a cube, one output pixel at a time. For each pixel
// centre of a face, facePoint turns its texture coordinates into a point on the cube, and
// samplePanorama takes that point as a direction and fetches the panorama pixel lying there. main
// checks the arguments and paths before it starts the engine, warns about unsuitable sizes without
// stopping, and then writes the faces in the order of FACES, ending at the first one that cannot
// be written.
const char USAGE[] = R"(usage: vlkd-skybox [--size PIXELS] PANORAMA OUTDIR

Writes front.jpg, left.jpg, back.jpg, right.jpg, top.jpg and bottom.jpg into OUTDIR: the faces of a
sky box seen from its centre, cut from an equirectangular panorama (twice as wide as high). Give them,
in this order, as the textures of the sky box's six materials. OUTDIR is made when it does not exist.
It warns when the panorama is not about twice as wide as high, and when the faces are larger than
the panorama's detail (a face spans a quarter of its width); faces of 1024 pixels and more show their
progress.

  --size PIXELS   width and height of each face (default 512)
  --help          show this text
  --version       show the version
)";

// A sky box face: its corners on the cube and the texture coordinates at each corner, as the sky box
// node builds its mesh.
struct SFace
{
    const char* name;
    // Corners in cube coordinates from -1 to 1. Entry i belongs to entry i of `uv`, so the two
    // lists must be reordered together.
    float corner[4][3];
    float uv[4][2];
};

// Each face keeps one axis fixed, such as Z = -1 for the front and X = 1 for the left. The
// coordinates in `uv` are 0 or 1, which the blend in facePoint relies on. The bottom lists its
// coordinates in another order than the rest.
const SFace FACES[6] = {
    {"front", {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {"left", {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {"back", {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {"right", {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {"top", {{1, 1, -1}, {1, 1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {"bottom", {{1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
};

// The point of the face at texture coordinates (u, v): the corners' blend, weighted by how near each
// corner's coordinates are.
irr::core::vector3df facePoint(const SFace& face, float u, float v)
{
    irr::core::vector3df point;
    for (int i = 0; i < 4; ++i)
    {
        // A corner at u = 1 weighs u and one at u = 0 weighs 1 - u, likewise for v, so the four
        // products add up to 1. On the front face, u = 0.25 and v = 0.5 give the weights 0.125,
        // 0.375, 0.375 and 0.125, and the point (0.5, 0, -1).
        const float wu = face.uv[i][0] > 0.5f ? u : 1 - u;
        const float wv = face.uv[i][1] > 0.5f ? v : 1 - v;
        point += irr::core::vector3df(face.corner[i][0], face.corner[i][1], face.corner[i][2]) * (wu * wv);
    }
    return point;
}

// Returns the panorama pixel in which the direction falls, without blending neighbours. The length
// of the direction does not matter, because only ratios of its parts enter the angles; points on
// the cube need no normalizing.
irr::video::SColor samplePanorama(irr::video::IImage* panorama, const irr::core::vector3df& direction)
{
    const irr::core::dimension2du size = panorama->getDimension();
    const double longitude = std::atan2(direction.X, direction.Z);
    const double latitude =
        std::atan2(direction.Y, std::sqrt(direction.X * direction.X + direction.Z * direction.Z));
    // Longitude runs from -pi to pi across the width, and latitude from pi/2 at the top row to
    // -pi/2 at the bottom. In a panorama of 4000x2000 the direction (1, 0, 0) has longitude pi/2
    // and lands at x = 3000, y = 1000.
    const double x = (longitude / (2 * M_PI) + 0.5) * size.Width;
    const double y = (0.5 - latitude / M_PI) * size.Height;
    // Columns wrap around: a longitude of exactly pi gives x = Width, which becomes column 0. The
    // centre of the front face lies on this seam.
    const irr::u32 px = static_cast<irr::u32>(std::fmod(std::floor(x) + size.Width, size.Width));
    // Rows do not wrap. Straight down gives y = Height, one past the last row, so it is held at
    // Height - 1.
    const irr::u32 py = static_cast<irr::u32>(std::clamp(std::floor(y), 0.0, size.Height - 1.0));
    return panorama->getPixel(px, py);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    long size = 512;
    const std::optional<int> end = vlkdtools::readToolCommandLine(
        argc, argv, "vlkd-skybox", USAGE,
        {{"--size", "a number of pixels from 1 to 8192",
          [&](const std::string& value, std::string&)
          {
              char* rest = nullptr;
              size = std::strtol(value.c_str(), &rest, 10);
              return !value.empty() && *rest == '\0' && size >= 1 && size <= 8192;
          }}},
        2, files);
    if (end)
        return *end;
    std::error_code code;
    if (!std::filesystem::exists(files[0], code))
    {
        std::cerr << "vlkd-skybox: " << files[0] << ": no such file\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    if (std::filesystem::is_directory(files[0], code))
    {
        std::cerr << "vlkd-skybox: " << files[0] << ": is a folder, not an image\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    std::filesystem::create_directories(files[1], code);
    if (code || !std::filesystem::is_directory(files[1], code))
    {
        std::cerr << "vlkd-skybox: cannot make the folder " << files[1] << ": "
                  << (code ? code.message() : "a file of that name is in the way") << "\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    irr::IrrlichtDevice* device = vlkdtools::createToolDevice();
    if (!device)
    {
        std::cerr << "vlkd-skybox: cannot start the engine\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    irr::io::IReadFile* input = device->getFileSystem()->createAndOpenFile(files[0].c_str());
    std::string reason = "cannot open it";
    irr::video::IImage* panorama = input ? velk::decodeImageFile(driver, input, reason) : nullptr;
    if (input)
        input->drop();
    if (!panorama || panorama->getDimension().Width == 0 || panorama->getDimension().Height == 0)
    {
        std::cerr << "vlkd-skybox: " << files[0] << ": cannot load this image: " << reason << "\n";
        if (panorama)
            panorama->drop();
        device->drop();
        return vlkdtools::TOOL_BAD_INPUT;
    }
    int status = vlkdtools::TOOL_OK;
    const irr::u32 side = static_cast<irr::u32>(size);
    const irr::core::dimension2du source = panorama->getDimension();
    const double aspect = static_cast<double>(source.Width) / source.Height;
    if (aspect < 1.9 || aspect > 2.1)
        std::cerr << "vlkd-skybox: warning: " << files[0] << " is " << source.Width << "x" << source.Height
                  << ", not about twice as wide as high: the faces will look stretched\n";
    if (side > source.Width / 4)
        std::cerr << "vlkd-skybox: warning: faces of " << side << " pixels upscale " << files[0]
                  << ", which has about " << source.Width / 4 << " pixels across a face (--size "
                  << std::max<irr::u32>(1, source.Width / 4) << " keeps its detail)\n";
    const bool showProgress = side >= 1024;
    int done = 0;
    for (const SFace& face : FACES)
    {
        if (showProgress)
            std::cerr << "vlkd-skybox: face " << ++done << " of 6 (" << face.name << ")\n";
        irr::video::IImage* image =
            driver->createImage(irr::video::ECF_R8G8B8, irr::core::dimension2du(side, side));
        for (irr::u32 y = 0; y < side; ++y)
        {
            for (irr::u32 x = 0; x < side; ++x)
            {
                const float u = (x + 0.5f) / side;
                const float v = (y + 0.5f) / side;
                image->setPixel(x, y, samplePanorama(panorama, facePoint(face, u, v)));
            }
        }
        const std::string path = files[1] + "/" + face.name + ".jpg";
        if (!driver->writeImageToFile(image, path.c_str(), 90))
        {
            std::cerr << "vlkd-skybox: cannot write " << path << "\n";
            status = vlkdtools::TOOL_BAD_INPUT;
        }
        image->drop();
        if (status)
            break;
    }
    panorama->drop();
    device->drop();
    return status;
}
