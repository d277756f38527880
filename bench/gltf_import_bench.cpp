// What importing a glTF model costs: the time vlkd-build's importer (a child process running Assimp)
// takes for a model, against the same importer on a one-triangle model measured in the same run (the
// fixed cost of the child, the engine and Assimp), and the size of the static mesh record it gives
// against the size of the model's files: the model file and, for a .gltf, the buffers it names.
//     gltf_import_bench MODEL.glb [RUNS]
// The median of RUNS (default 5) imports of each is reported.

#include "tools/common/JsonValues.h"
#include "tools/common/MeshImport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// The bytes of the buffers a .gltf names by file (not those inside data: URIs); 0 for a .glb, which
// carries its buffer. A buffer that cannot be found ends the benchmark: its figures would be wrong.
std::uintmax_t externalBufferBytes(const std::string& model, int& count)
{
    count = 0;
    std::string extension = std::filesystem::path(model).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".gltf")
        return 0;
    std::ifstream in(model, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const std::optional<vlkdtools::Json> gltf = vlkdtools::parseJsonText(text, error);
    if (!gltf || !gltf->is_object())
    {
        std::fprintf(stderr, "gltf_import_bench: %s: not JSON: %s\n", model.c_str(), error.c_str());
        std::exit(1);
    }
    std::uintmax_t bytes = 0;
    const auto buffers = gltf->find("buffers");
    // glTF 2 lists the buffers in an array, glTF 1 in an object by name.
    if (buffers == gltf->end() || !buffers->is_structured())
        return 0;
    for (const vlkdtools::Json& buffer : *buffers)
    {
        if (!buffer.is_object() || !buffer.contains("uri") || !buffer["uri"].is_string())
            continue;
        const std::string uri = buffer["uri"].get<std::string>();
        if (uri.compare(0, 5, "data:") == 0)
            continue;
        // URIs are percent-encoded.
        std::string name;
        for (size_t i = 0; i < uri.size(); ++i)
        {
            if (uri[i] == '%' && i + 2 < uri.size() &&
                std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(uri[i + 2])))
            {
                name += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            else
                name += uri[i];
        }
        const std::filesystem::path path = std::filesystem::path(model).parent_path() / name;
        std::error_code code;
        const std::uintmax_t size = std::filesystem::file_size(path, code);
        if (code)
        {
            std::fprintf(stderr, "gltf_import_bench: %s: buffer %s: %s\n", model.c_str(), path.c_str(),
                         code.message().c_str());
            std::exit(1);
        }
        bytes += size;
        ++count;
    }
    return bytes;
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
    int bufferCount = 0;
    const double bufferSize = static_cast<double>(externalBufferBytes(model, bufferCount));
    const double fileSize = static_cast<double>(std::filesystem::file_size(model)) + bufferSize;
    std::printf("one-triangle import: %.1f ms\n", baseline);
    std::printf("model import:        %.1f ms (%.1fx the one-triangle import)\n", time, time / baseline);
    std::printf("model files:         %.0f bytes (%d external buffers: %.0f bytes)\n", fileSize, bufferCount,
                bufferSize);
    std::printf("mesh record:         %zu bytes (%.2fx the model files)\n", modelSize, modelSize / fileSize);
    return 0;
}
