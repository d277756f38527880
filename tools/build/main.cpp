// vlkd-build: turns a JSON scene description and the files it names into a presentation document.

#include "tools/build/DocumentBuilder.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/common/ToolSupport.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{

// main compares nothing against this text: the accepted options are listed again in the call to
// readToolCommandLine, so both have to be kept in step.
const char USAGE[] = R"(usage: vlkd-build [--strict] [--import-timeout SECONDS] DESCRIPTION.json OUT.vlkd

Builds a presentation document from a JSON scene description (see docs/scene-description.md).
File names in the description are relative to its folder. Meshes are imported with the engine's
loaders (.obj, .3ds, .b3d, .x, .ms3d, .md2, .irrmesh ...) or with Assimp (glTF .gltf and .glb, FBX
and the other formats the engine does not read); images, sounds and animated meshes are embedded in
the document. OUT.vlkd "-" writes the document to the standard output.

  --strict                   treat warnings (a texture not found, a mesh with no geometry, ...)
                             as errors: nothing is written
  --import-timeout SECONDS   give up on a mesh not imported after this long (default 30)
  --help                     show this text
  --version                  show the version
)";

} // namespace

// Reads the command line, builds in memory, then writes. Each step returns on failure, so a failed
// build never gets as far as the output file.
int main(int argc, char** argv)
{
    std::vector<std::string> files;
    // USAGE states this default too.
    double timeoutSeconds = 30;
    bool strict = false;
    const std::optional<int> end = vlkdtools::readToolCommandLine(
        argc, argv, "vlkd-build", USAGE,
        {{"--strict", nullptr,
          [&](const std::string&, std::string&)
          {
              strict = true;
              return true;
          }},
         {"--import-timeout", "a number of seconds",
          [&](const std::string& value, std::string&)
          {
              // strtod leaves `rest` at the first character it did not use, so "30s" is refused
              // because `rest` points at the "s". An empty value needs its own test, as it too
              // ends on the terminator. The two comparisons refuse NaN as well, and the upper
              // bound keeps the milliseconds below 86,400,000, which fits a 32-bit unsigned.
              char* rest = nullptr;
              timeoutSeconds = std::strtod(value.c_str(), &rest);
              return !value.empty() && *rest == '\0' && timeoutSeconds > 0 && timeoutSeconds < 86400;
          }}},
        2, files);
    // files[0] and files[1] are used below without a size check, relying on the 2 passed above.
    if (end)
        return *end;
    vlkdtools::SBuildSettings settings;
    // The cast cuts off fractions of a millisecond: 1.5 seconds becomes 1500.
    settings.importTimeoutMs = static_cast<unsigned>(timeoutSeconds * 1000);
    settings.strict = strict;
    vlkdtools::SBuildResult result;
    if (!vlkdtools::buildDocument(files[0], settings, result))
    {
        // Messages go to the error stream because the standard output may be carrying the
        // document.
        std::cerr << "vlkd-build: " << files[0] << ": " << result.error << "\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    // "-" is the standard output; a file is replaced as a whole, a device or FIFO written through.
    const std::string& out = files[1];
    std::string reason;
    if (!vlkdtools::writeWholeFile(out, result.document.data(), result.document.size(), reason))
    {
        std::cerr << "vlkd-build: " << files[0] << ": "
                  << (out == "-" ? "cannot write the document to the standard output: " + reason
                                 : "cannot write " + out + ": " + reason)
                  << "\n";
        return vlkdtools::TOOL_BAD_INPUT;
    }
    return vlkdtools::TOOL_OK;
}
