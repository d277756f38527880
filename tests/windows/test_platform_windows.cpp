// The Windows twins of platform/: the program's own path, the private temporary folder, files read and
// written with UTF-16 names and in binary mode, outputs replaced in one step, the environment.
#ifdef _WIN32

#include "platform/FileReadFile.h"
#include "platform/OutputFile.h"
#include "platform/Platform.h"
#include "platform/Utf16.h"

#include "TestSupport.h"
#include "velklib/engine/ImageDecoding.h"

#include <irrlicht.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Takes a UTF-8 path and reads in binary, so the bytes arrive unchanged. A file that cannot be
// opened gives an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that a file read in text mode would change or cut short at.
const std::string TEXT_MODE_TRAPS = std::string("vlkd\r\n\x1A\r\nend\0tail", 17);

TEST(WindowsPlatform, ExecutablePathIsThisProgram)
{
    const std::string path = platform::executablePath();
    ASSERT_FALSE(path.empty());
    // The expected name is fixed, so renaming the test program means changing it here too.
    EXPECT_EQ(fs::u8path(path).filename().string(), "unit_tests.exe");
    EXPECT_TRUE(fs::exists(fs::u8path(path)));
}

TEST(WindowsPlatform, FilesWithNonAsciiNamesReadInBinaryAtAnyPosition)
{
    testsupport::TempDir dir;
    const std::string name = dir.file("Präsentation \xC3\xA5 \xE2\x82\xAC.vlkd");
    {
        // The block closes the stream, so the bytes are flushed to disk before the file is opened
        // for reading.
        std::ofstream out(fs::u8path(name), std::ios::binary);
        out << TEXT_MODE_TRAPS;
    }
    irr::io::IReadFile* file = platform::createFileReadFile(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSize(), static_cast<long>(TEXT_MODE_TRAPS.size()));
    std::string all(TEXT_MODE_TRAPS.size(), ' ');
    // In text mode the read would turn the first \r\n into \n and end at the 0x1A byte, giving 5
    // characters instead of 17.
    EXPECT_EQ(file->read(&all[0], static_cast<irr::u32>(all.size())), static_cast<irr::s32>(all.size()));
    EXPECT_EQ(all, TEXT_MODE_TRAPS);
    // Offset 7 is just behind the 0x1A byte: four letters, \r, \n and 0x1A come before it, so the
    // next three bytes are \r, \n and 'e'.
    ASSERT_TRUE(file->seek(7));
    char three[3];
    EXPECT_EQ(file->read(three, 3), 3);
    EXPECT_EQ(std::string(three, 3), "\r\ne");
    // Position 100 lies beyond the 17 bytes, and such a seek is reported as a failure.
    EXPECT_FALSE(file->seek(100));
    file->drop();

    EXPECT_EQ(platform::createFileReadFile(dir.path()), nullptr) << "a folder is no file to read";
    EXPECT_EQ(platform::createFileReadFile(dir.file("missing")), nullptr);
    EXPECT_FALSE(platform::lastErrorText().empty());
}

TEST(WindowsPlatform, PathKindsAndFolders)
{
    testsupport::TempDir dir;
    std::string reason;
    EXPECT_EQ(platform::pathKind(dir.path()), platform::EPathKind::DIRECTORY);
    EXPECT_EQ(platform::pathKind(dir.file("none"), &reason), platform::EPathKind::MISSING);
    EXPECT_FALSE(reason.empty());
    const std::string folder = dir.file("Ordner \xC3\xBC");
    ASSERT_TRUE(platform::makeDirectory(folder, reason)) << reason;
    EXPECT_EQ(platform::pathKind(folder), platform::EPathKind::DIRECTORY);
    // Making a folder that already exists counts as a failure, so a caller that can accept an
    // existing one has to tell the cases apart, for example with pathKind.
    EXPECT_FALSE(platform::makeDirectory(folder, reason));
    EXPECT_FALSE(reason.empty());
    // The mode deliberately lacks the "b". Text mode would put another \r before each of the two
    // \n bytes and leave 19 bytes in the file instead of 17.
    std::FILE* file = platform::openFile(folder + "/data.bin", "w");
    ASSERT_NE(file, nullptr);
    std::fwrite(TEXT_MODE_TRAPS.data(), 1, TEXT_MODE_TRAPS.size(), file);
    std::fclose(file);
    EXPECT_EQ(platform::pathKind(folder + "/data.bin"), platform::EPathKind::OTHER);
    EXPECT_EQ(readAll(folder + "/data.bin"), TEXT_MODE_TRAPS)
        << "openFile writes binary whatever the mode says";
}

TEST(WindowsPlatform, PrivateTempFolderIsUnderTheUsersTempAndReused)
{
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    std::string base = platform::toUtf8(temp);
    // GetTempPathW ends its path with a backslash while parent_path() returns none, so it is
    // removed before the two are compared.
    while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    const std::string folder = platform::privateTempDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::u8path(folder).parent_path().u8string(), base) << folder;
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // lets the folder name continue after it.
    EXPECT_EQ(fs::u8path(folder).filename().string().rfind("ostrilo-player", 0), 0u) << folder;
    EXPECT_EQ(platform::privateTempDirectory(), folder);

    std::string path;
    // The caller owns the returned descriptor and closes it with _close. The path argument is
    // optional, as the second opening below shows.
    int fd = platform::openPrivateTempFile("ostrilo_Arial_10_f_f.bmp", &path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path, folder + "\\ostrilo_Arial_10_f_f.bmp");
    ASSERT_EQ(_write(fd, TEXT_MODE_TRAPS.data(), static_cast<unsigned>(TEXT_MODE_TRAPS.size())),
              static_cast<int>(TEXT_MODE_TRAPS.size()));
    _close(fd);
    EXPECT_EQ(readAll(path), TEXT_MODE_TRAPS);
    // Opening again empties the file.
    fd = platform::openPrivateTempFile("ostrilo_Arial_10_f_f.bmp");
    ASSERT_GE(fd, 0);
    _close(fd);
    EXPECT_EQ(readAll(path), "");
    // This file lies in the user's real temporary folder and not in a TempDir, so the test removes
    // it itself.
    fs::remove(fs::u8path(path));

    // Names that could lead out of the folder are refused with -1, and the path argument keeps its
    // old value. Both kinds of slash separate folders on Windows, and "C:escaped" would be
    // relative to a drive's current folder. "a..b" shows that two dots are refused even inside a
    // plain name.
    for (const char* unsafe : {"", "..", "../escaped", "a/b", "a\\b", "C:escaped", "a..b"})
    {
        std::string untouched = "untouched";
        EXPECT_EQ(platform::openPrivateTempFile(unsafe, &untouched), -1) << unsafe;
        EXPECT_EQ(untouched, "untouched") << unsafe;
    }
}

TEST(WindowsPlatform, OutputsReplaceFilesWholeAndWriteDevicesThrough)
{
    testsupport::TempDir dir;
    const std::string out = dir.file("frame \xC3\xA9.png");
    std::string error;
    ASSERT_TRUE(platform::writeOutputFile(out, "first", 5, error)) << error;
    EXPECT_EQ(readAll(out), "first");
    // A plain rename onto an existing file fails on Windows; the output replaces it.
    ASSERT_TRUE(platform::writeOutputFile(out, TEXT_MODE_TRAPS.data(), TEXT_MODE_TRAPS.size(), error))
        << error;
    EXPECT_EQ(readAll(out), TEXT_MODE_TRAPS);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(dir.path())), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // NUL is the Windows null device: it takes the bytes and keeps nothing, so there is no file
    // that could be replaced.
    EXPECT_TRUE(platform::writeOutputFile("NUL", "gone", 4, error)) << error;
    EXPECT_FALSE(platform::writeOutputFile(dir.path(), "x", 1, error));
    EXPECT_EQ(error, "it is a folder");
    // Parent folders are not created for an output; a missing one makes the write fail with a
    // reason.
    EXPECT_FALSE(platform::writeOutputFile(dir.file("missing/folder/out.png"), "x", 1, error));
    EXPECT_FALSE(error.empty());
}

TEST(WindowsPlatform, EnvironmentVariablesAreTakenOnce)
{
    // Set through the wide API, so the value is stored as UTF-16. The character U+00E5 must come
    // back as the two UTF-8 bytes C3 A5.
    SetEnvironmentVariableW(L"OSTRILO_TEST_VARIABLE", L"Z:\\presentations\\\u00e5.exe");
    EXPECT_EQ(platform::takeEnvironmentVariable("OSTRILO_TEST_VARIABLE"), "Z:\\presentations\\\xC3\xA5.exe");
    // The second call finds nothing, so a caller has to keep what the first one returned.
    EXPECT_EQ(platform::takeEnvironmentVariable("OSTRILO_TEST_VARIABLE"), "");
}

// The engine's file system opens files by their UTF-8 names, relative ones from a working directory
// entered by such a name, textures included, and knows they exist (as its font loader asks first).
TEST(WindowsPlatform, EngineOpensFilesByUtf8Names)
{
    testsupport::TempDir dir;
    std::string reason;
    const std::string folder = dir.file("\xC3\x96rdner f\xC3\xBCr \xC3\x85sa");
    ASSERT_TRUE(platform::makeDirectory(folder, reason)) << reason;
    const std::string name = "gr\xC3\xBCn \xE2\x82\xAC.bin";
    {
        std::ofstream out(fs::u8path(folder + "/" + name), std::ios::binary);
        out << TEXT_MODE_TRAPS;
    }
    {
        const std::vector<irr::u8> red = testsupport::tinyBmp(255, 0, 0);
        std::ofstream out(fs::u8path(folder + "/r\xC3\xB6t.bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(red.data()), static_cast<std::streamsize>(red.size()));
    }

    irr::IrrlichtDevice* device = testsupport::createNullDevice();
    ASSERT_NE(device, nullptr);
    irr::io::IFileSystem* files = device->getFileSystem();
    platform::openFilesByUtf8Names(files);
    // Opens a path through the engine and returns its bytes. The marker "(none)" keeps a file that
    // did not open apart from an empty one, which gives "".
    const auto contents = [&](const std::string& path) -> std::string
    {
        irr::io::IReadFile* file = files->createAndOpenFile(path.c_str());
        if (!file)
            return "(none)";
        std::string bytes(static_cast<size_t>(file->getSize()), ' ');
        // The read count is signed. A negative result cast straight to size_t would ask for an
        // enormous string, so it is raised to 0 first.
        bytes.resize(
            static_cast<size_t>(std::max(0, file->read(&bytes[0], static_cast<irr::u32>(bytes.size())))));
        file->drop();
        return bytes;
    };
    EXPECT_EQ(contents(folder + "/" + name), TEXT_MODE_TRAPS);
    EXPECT_EQ(contents(folder + "/missing.bin"), "(none)");
    EXPECT_EQ(contents(folder), "(none)") << "a folder is no file";
    EXPECT_TRUE(files->existFile((folder + "/" + name).c_str()));
    EXPECT_FALSE(files->existFile((folder + "/missing.bin").c_str()));

    // The working directory belongs to the whole process. It is saved here and put back at the
    // end, so later tests start where they expect and Windows can delete the temporary folder,
    // which it refuses while a process stands in it.
    wchar_t before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(platform::changeWorkingDirectory(files, folder));
    // A failed change must leave the directory alone: the relative name on the next line still
    // opens from the folder entered before.
    EXPECT_FALSE(platform::changeWorkingDirectory(files, folder + "/missing"));
    EXPECT_EQ(contents(name), TEXT_MODE_TRAPS);
    irr::io::IReadFile* relative = files->createAndOpenFile(name.c_str());
    ASSERT_NE(relative, nullptr);
    // Named by its absolute path with forward slashes, as the engine names the files it opens.
    std::string expected = folder + "/" + name;
    for (char& c : expected)
    {
        if (c == '\\')
            c = '/';
    }
    EXPECT_EQ(std::string(relative->getFileName().c_str()), expected);
    relative->drop();
    std::string error;
    irr::video::ITexture* texture =
        velk::getTextureSafely(device->getVideoDriver(), files, "r\xC3\xB6t.bmp", error);
    ASSERT_NE(texture, nullptr) << error;
    // Cutting the file name off leaves the folder with its final slash, ready for the texture's
    // name to be appended.
    const std::string folderSlashed = expected.substr(0, expected.size() - name.size());
    EXPECT_EQ(std::string(texture->getName().getPath().c_str()), folderSlashed + "r\xC3\xB6t.bmp");
    EXPECT_EQ(velk::getTextureSafely(device->getVideoDriver(), files, "missing.bmp", error), nullptr);
    SetCurrentDirectoryW(before);
    device->drop();
}

TEST(WindowsPlatform, Utf16RoundTrips)
{
    const std::string text = "a \xC3\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(platform::toUtf8(platform::toUtf16(text).c_str()), text);
    // The units are a, blank, å, blank, €, blank and two for the emoji, which lies above U+FFFF
    // and needs a surrogate pair. The same text is 13 bytes in UTF-8.
    EXPECT_EQ(platform::toUtf16(text).size(), 8u) << "the emoji takes two UTF-16 units";
    EXPECT_EQ(platform::windowsErrorText(ERROR_FILE_NOT_FOUND).empty(), false);
}

} // namespace

#endif
