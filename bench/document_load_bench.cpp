// How loading scales with a document's size, over many documents (for example a fuzzing corpus):
// document_load_bench BASELINE.vlkd FILE...
// Each file is loaded as the player loads its document, on the null driver, and the time and the
// growth of the peak resident memory are taken per byte of the file. The baseline, a real document,
// is measured first in the same run; the figures printed are the worst file's bytes of memory and
// nanoseconds per byte of input, and those as multiples of the baseline's. Files under 4 KB are left
// out of the worst case, where the engine's fixed costs outweigh the bytes.
#include "velklib/document/CVelkDocument.h"

#include <irrlicht.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace irr;

namespace
{
long statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size())) * 1024;
    return -1;
}

struct SMeasure
{
    double nanosecondsPerByte = 0;
    double memoryPerByte = 0;
};

bool measure(IrrlichtDevice* device, const char* path, SMeasure& result, size_t& size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size = bytes.size();
    if (bytes.empty())
        return false;
    {
        std::ofstream clearRefs("/proc/self/clear_refs");
        clearRefs << "5";
    }
    const long before = statusBytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    io::IReadFile* file = device->getFileSystem()->createMemoryReadFile(
        bytes.data(), static_cast<s32>(bytes.size()), "document", false);
    velk::CVelkDocument* document = new velk::CVelkDocument(device, nullptr);
    document->load(file);
    file->drop();
    const auto end = std::chrono::steady_clock::now();
    const long grown = statusBytes("VmHWM") - before;
    document->drop();
    device->getSceneManager()->getMeshCache()->clear();
    device->getVideoDriver()->removeAllTextures();
    result.nanosecondsPerByte =
        std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(size);
    result.memoryPerByte = static_cast<double>(grown > 0 ? grown : 0) / static_cast<double>(size);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: document_load_bench BASELINE.vlkd FILE...\n");
        return 2;
    }
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_NULL;
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);

    SMeasure baseline;
    size_t size = 0;
    // Twice: the first load warms the caches and the allocator.
    if (!measure(device, argv[1], baseline, size) || !measure(device, argv[1], baseline, size))
    {
        std::fprintf(stderr, "document_load_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    SMeasure worstTime;
    SMeasure worstMemory;
    std::string worstTimeFile;
    std::string worstMemoryFile;
    int measured = 0;
    for (int i = 2; i < argc; ++i)
    {
        SMeasure m;
        if (!measure(device, argv[i], m, size) || size < 4096)
            continue;
        ++measured;
        if (m.nanosecondsPerByte > worstTime.nanosecondsPerByte)
        {
            worstTime = m;
            worstTimeFile = argv[i];
        }
        if (m.memoryPerByte > worstMemory.memoryPerByte)
        {
            worstMemory = m;
            worstMemoryFile = argv[i];
        }
    }
    std::printf("baseline %s: %.1f ns and %.1f bytes of memory per byte\n", argv[1],
                baseline.nanosecondsPerByte, baseline.memoryPerByte);
    std::printf("%d files of 4 KB or more\n", measured);
    std::printf("worst time: %.1f ns per byte (%.1f x the baseline) in %s\n", worstTime.nanosecondsPerByte,
                worstTime.nanosecondsPerByte / baseline.nanosecondsPerByte, worstTimeFile.c_str());
    std::printf("worst memory: %.1f bytes per byte (%.1f x the baseline) in %s\n", worstMemory.memoryPerByte,
                baseline.memoryPerByte > 0 ? worstMemory.memoryPerByte / baseline.memoryPerByte : 0.0,
                worstMemoryFile.c_str());
    device->drop();
    return 0;
}
