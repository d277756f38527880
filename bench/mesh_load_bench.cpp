// How close loading mesh data comes to reading the same bytes with read(): generates a document
// holding at least 100 MB of mesh data in a temporary folder, then measures, each in a fresh process
// of its own (so that its peak memory is its own), reading the file's bytes with read() and loading
// the mesh data from the same file. Prints both times, their ratio and the peak memory of each.

#include "platform/FileReadFile.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"

#include <irrlicht.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace irr;

namespace
{
constexpr u32 VERTICES_PER_BUFFER = 65536;
constexpr u32 TRIANGLES_PER_BUFFER = 2 * 65000;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of this process, user and system: on a machine shared with other work, far steadier
// than the wall clock.
double cpuNow()
{
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

scene::SMeshBuffer* makeBuffer(u32 seed)
{
    scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
    buffer->Vertices.reallocate(VERTICES_PER_BUFFER);
    for (u32 i = 0; i < VERTICES_PER_BUFFER; ++i)
    {
        const f32 x = static_cast<f32>(i % 256);
        const f32 z = static_cast<f32>(i / 256);
        buffer->Vertices.push_back(video::S3DVertex(x, static_cast<f32>(seed), z, 0, 1, 0,
                                                    video::SColor(0xFF000000 | (i * 2654435761u >> 8)),
                                                    x / 256, z / 256));
    }
    buffer->Indices.reallocate(TRIANGLES_PER_BUFFER * 3);
    for (u32 t = 0; t < TRIANGLES_PER_BUFFER; ++t)
    {
        const u32 first = (t / 2) % (VERTICES_PER_BUFFER - 257);
        const u16 corner[4] = {static_cast<u16>(first), static_cast<u16>(first + 1),
                               static_cast<u16>(first + 256), static_cast<u16>(first + 257)};
        const bool upper = t % 2 == 0;
        buffer->Indices.push_back(corner[0]);
        buffer->Indices.push_back(upper ? corner[2] : corner[3]);
        buffer->Indices.push_back(upper ? corner[3] : corner[1]);
    }
    buffer->recalculateBoundingBox();
    return buffer;
}

// Writes the document and returns the number of vertices it holds.
u64 generate(const std::string& path, u64 megabytes)
{
    const u64 perBuffer =
        VERTICES_PER_BUFFER * sizeof(video::S3DVertex) + TRIANGLES_PER_BUFFER * 3 * sizeof(u16);
    const u32 buffers = static_cast<u32>((megabytes * 1024 * 1024 + perBuffer - 1) / perBuffer);
    scene::SMesh* mesh = new scene::SMesh();
    for (u32 b = 0; b < buffers; ++b)
    {
        scene::SMeshBuffer* buffer = makeBuffer(b);
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    {
        velk::CVelkSerializer out;
        out.beginChunk(velk::VCID_MESH_DATA);
        out.ioStaticMesh("mesh", mesh);
        out.endChunk();
        if (!out.saveTo(path))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    mesh->drop();
    return static_cast<u64>(buffers) * VERTICES_PER_BUFFER;
}

// One pass of read() over the whole file into fresh memory; returns the bytes read.
u64 readPass(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(size)]);
    u64 done = 0;
    while (done < static_cast<u64>(size))
    {
        const ssize_t got = ::read(fd, bytes.get() + done, static_cast<size_t>(size) - done);
        if (got <= 0)
            break;
        done += static_cast<u64>(got);
    }
    ::close(fd);
    return done;
}

// One load of the mesh data through the document reader; returns the vertices loaded.
u64 loadPass(IrrlichtDevice* device, const std::string& path)
{
    io::IReadFile* file = platform::createFileReadFile(path);
    if (!file)
        return 0;
    velk::CVelkDeserializer in(file, device, nullptr);
    file->drop();
    u64 vertices = 0;
    if (in.readChunkHeader() != velk::VCID_MESH_DATA)
        return 0;
    in.readChunkBody(
        [&]
        {
            scene::SMesh* mesh = in.readMesh();
            for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b)
                vertices += mesh->getMeshBuffer(b)->getVertexCount();
            mesh->drop();
        });
    return vertices;
}

// The measuring process: prints the best wall and CPU times of `repeats` passes and what the last
// pass produced.
int measure(const std::string& mode, const std::string& path, int repeats)
{
    IrrlichtDevice* device = nullptr;
    if (mode == "load")
    {
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        device = createDeviceEx(parameters);
    }
    double bestWall = 1e30;
    double bestCpu = 1e30;
    u64 produced = 0;
    for (int i = 0; i < repeats; ++i)
    {
        const double start = now();
        const double startCpu = cpuNow();
        produced = device ? loadPass(device, path) : readPass(path);
        bestCpu = std::min(bestCpu, cpuNow() - startCpu);
        bestWall = std::min(bestWall, now() - start);
    }
    if (device)
        device->drop();
    std::printf("%.6f %.6f %llu\n", bestWall, bestCpu, static_cast<unsigned long long>(produced));
    return 0;
}

struct SMeasurement
{
    double seconds = 0;
    double cpuSeconds = 0;
    u64 produced = 0;
    long peakKilobytes = 0;
};

// Runs this program again as a fresh process for one measurement.
bool runMeasurement(const char* self, const char* mode, const std::string& path, int repeats,
                    SMeasurement& result)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const std::string count = std::to_string(repeats);
        ::execl(self, self, "--measure", mode, path.c_str(), count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char text[256] = {0};
    size_t length = 0;
    ssize_t got;
    while (length + 1 < sizeof text &&
           (got = ::read(pipeFds[0], text + length, sizeof text - 1 - length)) > 0)
        length += static_cast<size_t>(got);
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    unsigned long long produced = 0;
    if (std::sscanf(text, "%lf %lf %llu", &result.seconds, &result.cpuSeconds, &produced) != 3)
        return false;
    result.produced = produced;
    result.peakKilobytes = usage.ru_maxrss;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv[2], argv[3], std::atoi(argv[4]));

    u64 megabytes = 110;
    int repeats = 3;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
            megabytes = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::fprintf(stderr, "usage: %s [--megabytes N] [--repeats N]\n", argv[0]);
            return 2;
        }
    }

    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/ostrilo-bench-XXXXXX";
    if (!::mkdtemp(folder.data()))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = folder + "/meshes.vlkd";
    const u64 vertices = generate(path, megabytes);
    const double documentMegabytes =
        static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    // Both measurements start from a warm page cache.
    readPass(path);

    SMeasurement read;
    SMeasurement load;
    const bool measured = runMeasurement("/proc/self/exe", "read", path, repeats, read) &&
                          runMeasurement("/proc/self/exe", "load", path, repeats, load);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!measured || load.produced != vertices)
    {
        std::fprintf(stderr, "measurement failed (loaded %llu of %llu vertices)\n",
                     static_cast<unsigned long long>(load.produced),
                     static_cast<unsigned long long>(vertices));
        return 1;
    }

    std::printf("document:        %.1f MB of mesh data (%llu vertices)\n", documentMegabytes,
                static_cast<unsigned long long>(vertices));
    std::printf("read():          %.3f s wall, %.3f s CPU (%.0f MB/s), peak memory %.1f MB\n", read.seconds,
                read.cpuSeconds, documentMegabytes / read.seconds, read.peakKilobytes / 1024.0);
    std::printf("load:            %.3f s wall, %.3f s CPU (%.0f MB/s), peak memory %.1f MB\n", load.seconds,
                load.cpuSeconds, documentMegabytes / load.seconds, load.peakKilobytes / 1024.0);
    std::printf("load / read():   %.2fx wall, %.2fx CPU (target at most 2x)\n", load.seconds / read.seconds,
                load.cpuSeconds / read.cpuSeconds);
    std::printf("peak / document: %.2fx\n", load.peakKilobytes / 1024.0 / documentMegabytes);
    return 0;
}
