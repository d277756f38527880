// libFuzzer target: any bytes as a mesh file vlkd-build imports with Assimp, in process: the first byte
// picks the format's extension and the kind of import (a static mesh, a skinned mesh or the file's
// node tree); the rest is written to a file of that name, which the importer reads as vlkd-build's
// child process does.
//
// Debian's Assimp keeps its internal assertions, which end the process with abort() on some damaged
// files (its triangulation, for one). vlkd-build runs the importer in a child process for that reason,
// and reports such a file as one it cannot import; here an abort inside the import is caught and the
// run goes on, so that the search reaches our conversion of what Assimp reads. What the interrupted
// import held is lost, so leaks are not looked for.
#include "FuzzSupport.h"

#include "tools/common/AssimpImport.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace irr;

namespace
{
sigjmp_buf g_import;

void abortedImport(int)
{
    siglongjmp(g_import, 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char noLeaks[] = "-detect_leaks=0";
    arguments.push_back(noLeaks);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const EXTENSIONS[] = {"obj", "gltf", "glb", "ply", "stl",  "dae", "fbx", "3ds",
                                             "x",   "off",  "md2", "b3d", "ms3d", "dxf", "ase", "smd"};
    const char* extension = EXTENSIONS[data[0] % (sizeof EXTENSIONS / sizeof EXTENSIONS[0])];
    const vlkdtools::EMeshKind kinds[] = {vlkdtools::EMeshKind::Static, vlkdtools::EMeshKind::Skinned,
                                          vlkdtools::EMeshKind::Scene};
    const vlkdtools::EMeshKind kind = kinds[(data[0] >> 4) % 3];
    static const std::string folder = []
    {
        char pattern[] = "/tmp/assimp_fuzzer.XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = folder + "/input." + extension;
    if (std::FILE* out = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data + 1, 1, size - 1, out);
        std::fclose(out);
    }
    struct sigaction caught = {}, previous = {};
    caught.sa_handler = abortedImport;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGABRT, &caught, &previous);
    if (sigsetjmp(g_import, 1) == 0)
    {
        vlkdtools::SMeshImport result;
        vlkdtools::importWithAssimp(fuzzsupport::nullDevice(), path, kind, folder, result);
    }
    sigaction(SIGABRT, &previous, nullptr);
    std::remove(path.c_str());
    fuzzsupport::clearDevice();
    return 0;
}
