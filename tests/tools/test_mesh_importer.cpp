// The importer process: one for many imports, each answer the same as a fresh process's, and a crash,
// a hang or a kill from outside costing one import at most, never the caller.

#include "tools/common/MeshImport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class MeshImporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/mesh-importer-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // An OBJ file of `triangles` triangles in a row, each one unit wide.
    std::string writeObj(const std::string& name, int triangles)
    {
        const std::string path = (m_folder / name).string();
        std::ofstream out(path);
        for (int i = 0; i < triangles; ++i)
            out << "v " << i << " 0 0\nv " << i + 1 << " 0 0\nv " << i << " 1 0\n";
        for (int i = 0; i < triangles; ++i)
            out << "f " << 3 * i + 1 << " " << 3 * i + 2 << " " << 3 * i + 3 << "\n";
        return path;
    }

    // A FIFO named like a mesh: the engine's loader waits in its open until someone writes to it.
    std::string makeFifo(const std::string& name)
    {
        const std::string path = (m_folder / name).string();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    std::filesystem::path m_folder;
};

// The state letter of process `pid` in /proc ("Z" once it has ended and waits to be reaped).
char processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// What process `pid` waits in ("wait_for_partner": the open of a FIFO that has no other end yet).
std::string waitChannel(int pid)
{
    std::ifstream channel("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    std::getline(channel, name);
    return name;
}

TEST_F(MeshImporterTest, OneProcessTakesImportAfterImportWithTheAnswersOfFreshOnes)
{
    vlkdtools::CMeshImporter importer;
    for (int triangles : {1, 2, 5, 3})
    {
        const std::string path = writeObj("m" + std::to_string(triangles) + ".obj", triangles);
        const vlkdtools::SMeshImport kept = importer.import(path, vlkdtools::EMeshKind::Static, 60000);
        const vlkdtools::SMeshImport fresh = vlkdtools::importMesh(path, vlkdtools::EMeshKind::Static, 60000);
        EXPECT_EQ(kept.error, "") << path;
        EXPECT_FALSE(kept.record.empty()) << path;
        EXPECT_EQ(kept.record, fresh.record) << path;
        EXPECT_EQ(kept.warnings, fresh.warnings) << path;
    }
    // A failure is an answer like any other: the process goes on.
    const vlkdtools::SMeshImport missing =
        importer.import((m_folder / "none.obj").string(), vlkdtools::EMeshKind::Static, 60000);
    EXPECT_NE(missing.error.find("the engine cannot load this mesh"), std::string::npos) << missing.error;
    const vlkdtools::SMeshImport skinned =
        importer.import(writeObj("flat.obj", 1), vlkdtools::EMeshKind::Skinned, 60000);
    EXPECT_NE(skinned.error.find("no joints"), std::string::npos) << skinned.error;
    EXPECT_EQ(importer.processesStarted(), 1u);
}

TEST_F(MeshImporterTest, ACrashIsReportedAndTheNextImportGetsANewProcess)
{
    vlkdtools::CMeshImporter importer;
    const std::string good = writeObj("good.obj", 2);
    ASSERT_EQ(importer.import(good, vlkdtools::EMeshKind::Static, 60000).error, "");
    const int first = importer.processId();
    ASSERT_GT(first, 0);

    const std::string stuck = makeFifo("stuck.obj");
    vlkdtools::SMeshImport crashed;
    std::thread importing([&] { crashed = importer.import(stuck, vlkdtools::EMeshKind::Static, 600000); });
    // The loader waits in its open of the FIFO for a writer that never comes: the importer is inside
    // it. Killed there (a SIGSEGV would meet the sanitizers' handler), it ends as a crash does.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitChannel(first) != "wait_for_partner" && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_EQ(waitChannel(first), "wait_for_partner");
    ::kill(first, SIGKILL);
    importing.join();
    EXPECT_EQ(crashed.error, "the engine's importer crashed (Killed)");
    EXPECT_TRUE(crashed.record.empty());

    const vlkdtools::SMeshImport after = importer.import(good, vlkdtools::EMeshKind::Static, 60000);
    EXPECT_EQ(after.error, "");
    EXPECT_FALSE(after.record.empty());
    EXPECT_EQ(importer.processesStarted(), 2u);
    EXPECT_NE(importer.processId(), first);
}

TEST_F(MeshImporterTest, AHangIsStoppedAtTheTimeLimitAndTheNextImportGetsANewProcess)
{
    vlkdtools::CMeshImporter importer;
    const std::string stuck = makeFifo("stuck.obj");
    const vlkdtools::SMeshImport hung = importer.import(stuck, vlkdtools::EMeshKind::Static, 2000);
    // The importer names itself before it loads; on a machine too busy for that within the limit it
    // is only "the importer".
    EXPECT_TRUE(hung.error == "the engine's importer did not finish within 2 s and was stopped" ||
                hung.error == "the importer did not finish within 2 s and was stopped")
        << hung.error;
    // The stopped process is gone, not left behind.
    const int stopped = importer.processId();
    EXPECT_EQ(stopped, -1);

    const vlkdtools::SMeshImport after =
        importer.import(writeObj("good.obj", 1), vlkdtools::EMeshKind::Static, 60000);
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(importer.processesStarted(), 2u);
}

TEST_F(MeshImporterTest, AProcessKilledBetweenImportsIsNotBlamedOnTheNextFile)
{
    vlkdtools::CMeshImporter importer;
    const std::string good = writeObj("good.obj", 3);
    ASSERT_EQ(importer.import(good, vlkdtools::EMeshKind::Static, 60000).error, "");
    const int first = importer.processId();
    ::kill(first, SIGKILL);
    while (processState(first) != 'Z')
        std::this_thread::yield();
    const vlkdtools::SMeshImport after = importer.import(good, vlkdtools::EMeshKind::Static, 60000);
    EXPECT_EQ(after.error, "");
    EXPECT_FALSE(after.record.empty());
    EXPECT_EQ(importer.processesStarted(), 2u);
}

} // namespace
