/*
 * Tests the platform helpers against the real file system, environment and process rather than
 * mocks. Fixtures make a fresh temporary folder, point the code at it by environment variable or
 * constructor argument, and delete it afterwards. Tests for refused input first plant the
 * obstacle, then check both the returned failure or replacement and that the planted item is
 * unchanged. Settings tests compare values read through the store with the raw file bytes. Tables
 * of parameters cover the bad file names, damaged settings files and letter-case pairs.
 */
#include "platform/AsciiCase.h"
#include "platform/FileReadFile.h"
#include "platform/Platform.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

std::string makeTempFolder()
{
    // mkdtemp replaces the six X characters inside this string, so the string returned is the real
    // folder name. The check is EXPECT because ASSERT can only be used in functions returning
    // void.
    std::string pattern = (fs::temp_directory_path() / "ostrilo-test-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content)
{
    // The stream closes on return, so the content is on file before the caller goes on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

//! Sets an environment variable for the lifetime of the object and restores the old value after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        const char* old = std::getenv(name);
        hadValue = old != nullptr;
        if (hadValue)
            oldValue = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was unset is removed again, since an empty value is not the same as
        // none.
        if (hadValue)
            setenv(name, oldValue.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name;
    bool hadValue;
    std::string oldValue;
};

TEST(ExecutablePath, NamesTheRunningTestProgram)
{
    const std::string path = platform::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename(), "unit_tests");
    struct stat ours;
    struct stat named;
    // stat follows the link to the running program. Inode numbers are unique only within one
    // device, so both numbers must match to prove it is the same file.
    ASSERT_EQ(stat("/proc/self/exe", &ours), 0);
    ASSERT_EQ(stat(path.c_str(), &named), 0);
    EXPECT_EQ(ours.st_ino, named.st_ino);
    EXPECT_EQ(ours.st_dev, named.st_dev);
}

class PrivateTemp : public ::testing::Test
{
protected:
    PrivateTemp() : base(makeTempFolder()), tmpdir("TMPDIR", base) {}
    ~PrivateTemp() override { fs::remove_all(base); }

    std::string usualDirectory() const { return base + "/ostrilo-player-" + std::to_string(geteuid()); }

    // Uses lstat so that a symlink is judged as itself and fails the directory check, even if it
    // points to a private directory.
    static void expectPrivate(const std::string& directory)
    {
        struct stat st;
        ASSERT_EQ(lstat(directory.c_str(), &st), 0) << directory;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Counts the direct entries only, without descending, which is enough to notice an extra
    // directory.
    std::size_t entriesInBase() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(base), fs::directory_iterator()));
    }

    // Must be declared before tmpdir: members are built in this order, so the folder is created
    // under the original temporary path before TMPDIR is pointed at it.
    std::string base;
    ScopedEnv tmpdir;
};

TEST_F(PrivateTemp, CreatesTheUsualDirectoryPrivateEvenUnderAPermissiveUmask)
{
    // With a mask of 0 nothing is filtered from the requested mode, so 0700 can only come from the
    // code under test. The mask belongs to the whole process and is put back before any check.
    const mode_t oldMask = umask(0);
    const std::string directory = platform::privateTempDirectory();
    umask(oldMask);
    EXPECT_EQ(directory, usualDirectory());
    expectPrivate(directory);
    // A second call must accept the directory that the first one made.
    EXPECT_EQ(platform::privateTempDirectory(), directory);
}

TEST_F(PrivateTemp, RefusesASymlinkAtTheUsualName)
{
    const std::string target = base + "/elsewhere";
    // The target is itself a private directory of this user, so being reached through a link is
    // the only ground for refusal.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), usualDirectory().c_str()), 0);

    const std::string directory = platform::privateTempDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory, usualDirectory());
    EXPECT_EQ(fs::path(directory).parent_path(), fs::path(base));
    expectPrivate(directory);

    const int fd = platform::openPrivateTempFile("font.bmp");
    ASSERT_GE(fd, 0);
    close(fd);
    // Had the file been opened through the link, it would have appeared here.
    EXPECT_TRUE(fs::is_empty(target));

    // The replacement is kept for the process instead of making a new one each time.
    const std::size_t entries = entriesInBase();
    EXPECT_EQ(platform::privateTempDirectory(), directory);
    EXPECT_EQ(entriesInBase(), entries);
}

TEST_F(PrivateTemp, RefusesADirectoryOthersCanEnterWithoutChangingIt)
{
    ASSERT_EQ(mkdir(usualDirectory().c_str(), 0700), 0);
    // chmod is needed because the process umask filters the mode given to mkdir but not this one.
    ASSERT_EQ(chmod(usualDirectory().c_str(), 0755), 0);

    const std::string directory = platform::privateTempDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory, usualDirectory());
    expectPrivate(directory);
    struct stat st;
    ASSERT_EQ(stat(usualDirectory().c_str(), &st), 0);
    // The mode must still be 0755: the directory is passed over, not tightened and used.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(PrivateTemp, RefusesAPlainFileAtTheUsualName)
{
    writeFile(usualDirectory(), "not a directory");
    const std::string directory = platform::privateTempDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory, usualDirectory());
    expectPrivate(directory);
}

TEST_F(PrivateTemp, RefusesADirectoryOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root";
    ASSERT_EQ(mkdir(usualDirectory().c_str(), 0700), 0);
    // The name still carries the current user's id while the owner is 4321, so only an ownership
    // check can tell.
    ASSERT_EQ(chown(usualDirectory().c_str(), 4321, 4321), 0);

    const std::string directory = platform::privateTempDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory, usualDirectory());
    expectPrivate(directory);
}

TEST_F(PrivateTemp, OpensAPrivateFileAndTruncatesOnReopen)
{
    std::string path;
    int fd = platform::openPrivateTempFile("ostrilo_Arial_10_f_f.bmp", &path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path, usualDirectory() + "/ostrilo_Arial_10_f_f.bmp");
    ASSERT_EQ(write(fd, "first content", 13), 13);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Close-on-exec keeps the descriptor from leaking into programs the process starts.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);

    fd = platform::openPrivateTempFile("ostrilo_Arial_10_f_f.bmp");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    // Without truncation the file would read "newst content", the three new bytes laid over the
    // old thirteen.
    EXPECT_EQ(readFile(path), "new");
}

TEST_F(PrivateTemp, DoesNotFollowALinkPlantedUnderTheFileName)
{
    // The call creates the directory, which must exist before the link can be placed in it.
    const std::string directory = platform::privateTempDirectory();
    const std::string victim = base + "/victim";
    writeFile(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), (directory + "/font.bmp").c_str()), 0);

    EXPECT_EQ(platform::openPrivateTempFile("font.bmp"), -1);
    EXPECT_EQ(readFile(victim), "precious");
}

class UnsafeTempName : public PrivateTemp, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(UnsafeTempName, IsRefused)
{
    // A preset value shows that the path is left alone when the name is refused.
    std::string path = "untouched";
    EXPECT_EQ(platform::openPrivateTempFile(GetParam(), &path), -1);
    EXPECT_EQ(path, "untouched");
    // From the usual directory, "../escaped" would land directly in base.
    EXPECT_FALSE(fs::exists(base + "/escaped"));
}

// Covers empty and dot names, relative and absolute paths, and "a..b", which is refused although
// it is a single component.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeTempName,
                         ::testing::Values("", ".", "..", "../escaped", "a/b", "/tmp/escaped", "a..b"));

class Settings : public ::testing::Test
{
protected:
    // The nested folders do not exist yet, so the first write has to create them.
    Settings() : folder(makeTempFolder()), store(folder + "/nested/folder/settings") {}
    ~Settings() override { fs::remove_all(folder); }

    std::string folder;
    platform::SettingsStore store;
};

TEST_F(Settings, DefaultFileFollowsXdgConfigHome)
{
    {
        ScopedEnv config("XDG_CONFIG_HOME", folder);
        EXPECT_EQ(platform::SettingsStore::defaultFile(), folder + "/ostrilo-player/settings");
    }
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", folder + "/home");
    EXPECT_EQ(platform::SettingsStore::defaultFile(), folder + "/home/.config/ostrilo-player/settings");
}

TEST_F(Settings, ValuesWithAnyBytesRoundTrip)
{
    // Tab and newline separate fields and lines in the file, and backslash starts an escape, so
    // all of them must be escaped on writing. The literal text \x41 has to return as four
    // characters, not as the letter A.
    const std::string key = "Software\\Odd\tKey\nWith\\x41 escapes";
    const std::string name = "name\r\x7f\x01";
    const std::string value = "tab\tnewline\nbackslash\\ high\xff\xfe end";
    ASSERT_TRUE(store.writeString(key.c_str(), name.c_str(), value.c_str()));
    ASSERT_TRUE(store.writeInt(key.c_str(), "count", INT32_MIN));

    char buffer[64] = {};
    ASSERT_TRUE(store.readString(key.c_str(), name.c_str(), buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), value);
    std::int32_t number = 0;
    ASSERT_TRUE(store.readInt(key.c_str(), "count", number));
    EXPECT_EQ(number, INT32_MIN);

    // One line per value: nothing inside a field may split a line.
    const std::string content = readFile(folder + "/nested/folder/settings");
    // The header, the string and the integer make three lines.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
}

TEST_F(Settings, WritesLeaveNoTemporaryFilesAndKeepTheFilePrivate)
{
    ASSERT_TRUE(store.writeInt("k", "a", 1));
    ASSERT_TRUE(store.writeInt("k", "b", 2));
    // Writing a name again replaces its value in the same file, so one entry must remain in the
    // folder.
    ASSERT_TRUE(store.writeInt("k", "a", 3));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder + "/nested/folder"))
    {
        EXPECT_EQ(entry.path().filename(), "settings");
        ++files;
    }
    EXPECT_EQ(files, 1u);
    struct stat st;
    ASSERT_EQ(stat((folder + "/nested/folder/settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The folders made on the way are private too, not just the file.
    ASSERT_EQ(stat((folder + "/nested").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(Settings, WriteFailsWhereNoFolderCanBeMade)
{
    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whoever runs the test.
    writeFile(folder + "/blocker", "");
    platform::SettingsStore blocked(folder + "/blocker/settings");
    EXPECT_FALSE(blocked.writeInt("k", "v", 1));
    EXPECT_FALSE(blocked.writeString("k", "v", "x"));
}

struct CorruptCase
{
    const char* label;
    std::string content;
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes.
void PrintTo(const CorruptCase& c, std::ostream* os)
{
    *os << c.label;
}

class CorruptSettings : public Settings, public ::testing::WithParamInterface<CorruptCase>
{
};

// Every file holds a good line for ("k", "v") followed by the damage, so reading it shows whether the
// whole file was dismissed.
TEST_P(CorruptSettings, ReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    const std::string file = folder + "/nested/folder/settings";
    fs::create_directories(folder + "/nested/folder");
    writeFile(file, GetParam().content);

    // Both outputs start with known values so that a failed read can be seen to leave them alone.
    char buffer[16] = "unchanged";
    std::int32_t number = 77;
    EXPECT_FALSE(store.readString("k", "v", buffer, sizeof(buffer)));
    EXPECT_FALSE(store.readInt("k", "n", number));
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(number, 77);

    // Damage must not block writing: the next write succeeds and its value can be read back.
    ASSERT_TRUE(store.writeInt("k", "n", 5));
    ASSERT_TRUE(store.readInt("k", "n", number));
    EXPECT_EQ(number, 5);
}

// A valid header, one string line and one integer line. The fields are kind, key, name and value,
// separated by tabs.
const std::string goodStart = "ostrilo-settings 1\ns\tk\tv\tgood\ni\tk\tn\t1\n";

// One fault per case. 2147483648 is one above the largest 32-bit signed integer, and the cut-off
// case lacks only its final newline. The junk is given an explicit length because it begins with a
// zero byte, which would otherwise end the string. The labels become test names, so they use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Damage, CorruptSettings,
    ::testing::Values(CorruptCase{"no_header", "s\tk\tv\tgood\n"},
                      CorruptCase{"other_version", "ostrilo-settings 2\ns\tk\tv\tgood\n"},
                      CorruptCase{"cut_off_last_line", goodStart + "s\tk\tw\tcut"},
                      CorruptCase{"unknown_kind", goodStart + "x\tk\tw\t1\n"},
                      CorruptCase{"too_few_fields", goodStart + "s\tk\tw\n"},
                      CorruptCase{"too_many_fields", goodStart + "s\tk\tw\t1\t2\n"},
                      CorruptCase{"integer_not_a_number", goodStart + "i\tk\tw\t12x\n"},
                      CorruptCase{"integer_out_of_range", goodStart + "i\tk\tw\t2147483648\n"},
                      CorruptCase{"integer_with_blank", goodStart + "i\tk\tw\t 1\n"},
                      CorruptCase{"unknown_escape", goodStart + "s\tk\tw\t\\n\n"},
                      CorruptCase{"short_escape", goodStart + "s\tk\tw\t\\x4\n"},
                      CorruptCase{"escaped_zero", goodStart + "s\tk\tw\ta\\x00b\n"},
                      CorruptCase{"binary_junk", goodStart + std::string("\0\x01\x02\xff", 4)}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.label); });

TEST_F(Settings, HandWrittenFileWithUpperCaseEscapesReads)
{
    fs::create_directories(folder + "/nested/folder");
    // An escape takes exactly two hex digits: in \x5Cb the b is also a hex digit but stays text,
    // giving a backslash followed by b.
    writeFile(folder + "/nested/folder/settings", "ostrilo-settings 1\ns\tk\tv\ta\\x5Cb\\x09c\n");
    char buffer[16];
    // The file says k and v, so this also shows that lookup ignores letter case.
    ASSERT_TRUE(store.readString("K", "V", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "a\\b\tc");
}

} // namespace

struct SNamePair
{
    const char* a;
    const char* b;
    bool equal;
};

class AsciiCaseFold : public ::testing::TestWithParam<SNamePair>
{
};

TEST_P(AsciiCaseFold, FoldsAsciiLettersOnly)
{
    // Compared in both orders, since the result must not depend on which argument comes first.
    EXPECT_EQ(platform::equalsIgnoringAsciiCase(std::string(GetParam().a), std::string(GetParam().b)),
              GetParam().equal);
    EXPECT_EQ(platform::equalsIgnoringAsciiCase(std::string(GetParam().b), std::string(GetParam().a)),
              GetParam().equal);
}

// For instance "[" is 0x5B and "{" is 0x7B, which differ by 0x20 just as "A" and "a" do.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiCaseFold,
    ::testing::Values(SNamePair{"Walk", "wALK", true}, SNamePair{"walk", "walks", false},
                      SNamePair{"", "", true},
                      // Neighbours of the letters that a fold by one bit would make equal.
                      SNamePair{"[", "{", false}, SNamePair{"@", "`", false},
                      // Latin-1 capital and small E acute: not ASCII, so they stay different.
                      SNamePair{"\xC9", "\xE9", false}));

TEST(MemoryReadFile, ReadsItsOwnCopyUpToTheEndAndRefusesSeeksOutside)
{
    std::vector<irr::u8> bytes = {1, 2, 3, 4, 5};
    irr::io::IReadFile* file = platform::createMemoryReadFile(bytes, "five");
    // Overwriting the source after creation shows that the file holds its own bytes.
    bytes.assign(5, 9);
    EXPECT_EQ(file->getSize(), 5);
    EXPECT_EQ(std::string(file->getFileName().c_str()), "five");
    irr::u8 got[8] = {};
    EXPECT_TRUE(file->seek(3));
    // Two bytes remain after position 3, so a request for eight returns two, and the next read
    // returns 0 at the end.
    EXPECT_EQ(file->read(got, 8), 2);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(got[1], 5);
    EXPECT_EQ(file->read(got, 8), 0);
    EXPECT_FALSE(file->seek(6));
    // From position 5, going back six would give -1. The refused seeks leave the position at 5,
    // which is why going back five then lands on 0.
    EXPECT_FALSE(file->seek(-6, true));
    EXPECT_TRUE(file->seek(-5, true));
    EXPECT_EQ(file->getPos(), 0);
    EXPECT_EQ(file->read(got, 1), 1);
    EXPECT_EQ(got[0], 1);
    file->drop();
}
