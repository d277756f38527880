// How close loading a document comes to reading the same bytes with read(): generates a document
// whose scene holds static mesh nodes with at least 100 MB of mesh data in a temporary folder, then
// measures, each in a fresh process of its own (so that its peak memory is its own), reading the
// file's bytes with read() and loading the document from the same file on the null driver. Prints
// both times, their ratio and the peak memory of each.
//
// The wall clock of a shared machine is noisy; instruction counts are not. For a profile, write the
// document once and run one measuring pass under callgrind:
//     mesh_load_bench --write /tmp/meshes.vlkd
//     valgrind --tool=callgrind mesh_load_bench --measure load /tmp/meshes.vlkd 1
// (and `--measure read` for the baseline it is compared with).

#include "platform/FileReadFile.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkMeshSceneNode.h"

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
constexpr u32 BUFFERS_PER_NODE = 4;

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

IrrlichtDevice* createNullDevice()
{
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_NULL;
    parameters.LoggingLevel = ELL_NONE;
    return createDeviceEx(parameters);
}

// Writes the document and returns the number of vertices it holds.
u64 generate(const std::string& path, u64 megabytes)
{
    const u64 perBuffer =
        VERTICES_PER_BUFFER * sizeof(video::S3DVertex) + TRIANGLES_PER_BUFFER * 3 * sizeof(u16);
    const u32 buffers = static_cast<u32>((megabytes * 1024 * 1024 + perBuffer - 1) / perBuffer);
    IrrlichtDevice* device = createNullDevice();
    velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
    velk::CVelkScene* scene = doc->createScene(velk::VST_3D);
    scene->setName("Meshes");
    scene::ISceneManager* smgr = scene->getSceneManager();
    for (u32 first = 0; first < buffers; first += BUFFERS_PER_NODE)
    {
        scene::SMesh* mesh = new scene::SMesh();
        for (u32 b = first; b < std::min(buffers, first + BUFFERS_PER_NODE); ++b)
        {
            scene::SMeshBuffer* buffer = makeBuffer(b);
            mesh->addMeshBuffer(buffer);
            buffer->drop();
        }
        mesh->recalculateBoundingBox();
        velk::CVelkMeshSceneNode* node =
            new velk::CVelkMeshSceneNode(nullptr, smgr->getRootSceneNode(), smgr, static_cast<s32>(first));
        node->setOwnedMesh(mesh);
        mesh->drop();
        node->drop();
    }
    doc->addScene(scene);
    scene->drop();
    {
        velk::CVelkSerializer out;
        doc->serialize(out);
        if (!out.saveTo(path))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    doc->drop();
    device->drop();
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

u64 countVertices(scene::ISceneNode* node)
{
    u64 vertices = 0;
    if (node->getType() == velk::VNT_MESH)
    {
        const scene::IMesh* mesh = static_cast<velk::CVelkMeshSceneNode*>(node)->getMesh();
        for (u32 b = 0; mesh && b < mesh->getMeshBufferCount(); ++b)
            vertices += mesh->getMeshBuffer(b)->getVertexCount();
    }
    for (scene::ISceneNode* child : node->getChildren())
        vertices += countVertices(child);
    return vertices;
}

// One load of the document, released again as the read pass releases its memory; returns the
// vertices loaded.
u64 loadPass(IrrlichtDevice* device, const std::string& path)
{
    io::IReadFile* file = platform::createFileReadFile(path);
    if (!file)
        return 0;
    velk::CVelkDocument* doc = new velk::CVelkDocument(device, nullptr);
    u64 vertices = 0;
    if (doc->load(file) == velk::VLR_OK && doc->getSceneCount() == 1)
        vertices = countVertices(doc->getScene(0)->getSceneManager()->getRootSceneNode());
    file->drop();
    doc->drop();
    return vertices;
}

// The measuring process: prints the best wall and CPU times of `repeats` passes and what the last
// pass produced.
int measure(const std::string& mode, const std::string& path, int repeats)
{
    IrrlichtDevice* device = mode == "load" ? createNullDevice() : nullptr;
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
    std::string writeOnly;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
            megabytes = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
            writeOnly = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--megabytes N] [--repeats N] [--write FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!writeOnly.empty())
    {
        const u64 vertices = generate(writeOnly, megabytes);
        std::printf("%s: %llu vertices\n", writeOnly.c_str(), static_cast<unsigned long long>(vertices));
        return 0;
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

    std::printf("document:        %.1f MB, mostly mesh data (%llu vertices)\n", documentMegabytes,
                static_cast<unsigned long long>(vertices));
    std::printf("read():          %.3f s wall, %.3f s CPU (%.0f MB/s), peak memory %.1f MB\n", read.seconds,
                read.cpuSeconds, documentMegabytes / read.seconds, read.peakKilobytes / 1024.0);
    std::printf("load:            %.3f s wall, %.3f s CPU (%.0f MB/s), peak memory %.1f MB\n", load.seconds,
                load.cpuSeconds, documentMegabytes / load.seconds, load.peakKilobytes / 1024.0);
    std::printf("load / read():   %.2fx wall, %.2fx CPU (target at most 1.5x)\n", load.seconds / read.seconds,
                load.cpuSeconds / read.cpuSeconds);
    std::printf("peak / document: %.2fx (target at most 1.15x)\n",
                load.peakKilobytes / 1024.0 / documentMegabytes);
    return 0;
}
