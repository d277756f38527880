#pragma once

#include <string>

namespace platform
{

// The font file that draws a face by its family name, as the system's font configuration picks it:
// the family itself where a font of it is there, else the system's stand-in for it (a metric twin of
// the usual faces, or the default face).
struct SFoundFace
{
    std::string file;
    int index = 0;
    std::string family;
    bool bold = false;
    bool italic = false;
};

bool findFace(const std::string& face, bool bold, bool italic, SFoundFace& found);

// Whether one of the families of an available font is called `face` (ASCII case ignored).
bool isInstalledFamily(const std::string& face);

} // namespace platform
