// What importing a glTF model costs: the time vlkd-build's importer (a child process running Assimp)
// takes for a model, against the same importer on a one-triangle model measured in the same run (the
// fixed cost of the child, the engine and Assimp), and the size of the static mesh record it gives
// against the model file's own size.
//     gltf_import_bench MODEL.glb [RUNS]
// The median of RUNS (default 5) imports of each is reported.

#include "tools/common/MeshImport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// A glTF of one triangle, its buffer a data URI.
const char TRIANGLE[] =
    R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";

// Median milliseconds of `runs` imports of `path`; `recordSize` gets the record's size.
double medianImport(const std::string& path, int runs, size_t& recordSize)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const vlkdtools::SMeshImport imported =
            vlkdtools::importMesh(path, vlkdtools::EMeshKind::Static, 600000, vlkdtools::EImporter::Assimp);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (imported.record.empty())
        {
            std::fprintf(stderr, "gltf_import_bench: %s: %s\n", path.c_str(), imported.error.c_str());
            std::exit(1);
        }
        recordSize = imported.record.size();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: gltf_import_bench MODEL.glb [RUNS]\n");
        return 2;
    }
    const std::string model = argv[1];
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string triangle = (std::filesystem::temp_directory_path() /
                                  ("gltf-import-bench-" + std::to_string(::getpid()) + ".gltf"))
                                     .string();
    std::ofstream(triangle) << TRIANGLE;
    size_t baselineSize = 0, modelSize = 0;
    const double baseline = medianImport(triangle, runs, baselineSize);
    const double time = medianImport(model, runs, modelSize);
    std::filesystem::remove(triangle);
    const double fileSize = static_cast<double>(std::filesystem::file_size(model));
    std::printf("one-triangle import: %.1f ms\n", baseline);
    std::printf("model import:        %.1f ms (%.1fx the one-triangle import)\n", time, time / baseline);
    std::printf("model file:          %.0f bytes\n", fileSize);
    std::printf("mesh record:         %zu bytes (%.2fx the model file)\n", modelSize, modelSize / fileSize);
    return 0;
}
