#include "TestSupport.h"

#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/DocumentTrailer.h"
#include "velklib/document/SDocumentSettings.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

using namespace irr;
using velk::SDocumentTrailer;
using velk::SDocumentWindow;

namespace
{

// The trailer at the end of `bytes`, read as the player reads its executable.
SDocumentTrailer readTrailer(const std::vector<u8>& bytes)
{
    io::IReadFile* file = testsupport::memoryFile(bytes);
    SDocumentTrailer t;
    // A mark that differs from the default: the failing cases expect 640 and would see 1 if
    // readDocumentTrailer left the struct alone when it finds no trailer.
    t.windowWidth = 1;
    velk::readDocumentTrailer(file, t);
    file->drop();
    return t;
}

TEST(Trailer, EncodesEveryFieldAtItsOffsetAndReadsItBack)
{
    SDocumentTrailer t;
    t.magic = velk::TRAILER_MAGIC;
    t.documentOffset = 0x01020304;
    t.documentSize = 0x0A0B0C0D;
    t.windowWidth = 800;
    t.windowHeight = -2;
    t.reserved20 = 0xDEADBEEF;
    t.fullscreen = 1;
    t.driverType = -1;
    t.stencilBuffer = 2;
    t.verticalSync = 3;
    t.depthBits = 24;
    t.colorBits = 32;
    t.antiAliasing = 4;
    t.reserved31 = 7;
    t.reserved32[15] = 9;
    const std::vector<u8> b = t.encode();
    // Numbers are little endian: 800 is 0x320 and becomes 0x20, 3, 0, 0, and -2 becomes 0xFE and
    // three times 0xFF. From byte 24 on each setting takes one byte, so the driver type -1 is a
    // single 0xFF.
    const std::vector<u8> expected = {0x76, 0x98, 0x34, 0x12, 4,    3,    2,    1,    0x0D, 0x0C, 0x0B, 0x0A,
                                      0x20, 3,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE,
                                      1,    0xFF, 2,    3,    24,   32,   4,    7,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    9};
    EXPECT_EQ(b, expected);

    const SDocumentTrailer back = readTrailer(b);
    // Encoding again compares the reserved fields too. The two signed fields are also checked by
    // value, because a driver type read back as 255 would encode to the same byte as -1.
    EXPECT_EQ(back.encode(), b);
    EXPECT_EQ(back.driverType, -1);
    EXPECT_EQ(back.windowHeight, -2);
}

TEST(Trailer, MissingOrForeignTrailersLeaveTheDefaults)
{
    SDocumentTrailer valid;
    valid.magic = velk::TRAILER_MAGIC;
    valid.windowWidth = 300;
    std::vector<u8> foreign = valid.encode();
    // One bit of the magic changes, 0x76 to 0x77. The width of 300 is still in the bytes and must
    // not come through.
    foreign[0] ^= 1;
    std::vector<u8> afterProgram(1000, 0xCC);
    const std::vector<u8> tail = valid.encode();
    afterProgram.insert(afterProgram.end(), tail.begin(), tail.end());
    // A byte appended after a valid trailer: only the last 48 bytes of a file count.
    std::vector<u8> moved = afterProgram;
    moved.push_back(0);
    struct Case
    {
        const char* name;
        std::vector<u8> bytes;
        bool attached;
        s32 width;
    };
    const Case cases[] = {
        {"empty file", {}, false, 640},
        {"shorter than a trailer", std::vector<u8>(47, 0x76), false, 640},
        {"wrong magic", foreign, false, 640},
        {"trailer not at the very end", moved, false, 640},
        {"valid trailer after a program", afterProgram, true, 300},
    };
    for (const Case& c : cases)
    {
        const SDocumentTrailer t = readTrailer(c.bytes);
        EXPECT_EQ(t.hasDocument(), c.attached) << c.name;
        EXPECT_EQ(t.windowWidth, c.width) << c.name;
        // The valid trailer was encoded with these fields at their defaults, so the checks from
        // here on hold for the last case too.
        EXPECT_EQ(t.windowHeight, 480) << c.name;
        EXPECT_EQ(t.driverType, 4) << c.name;
        EXPECT_EQ(t.depthBits, 16) << c.name;
        EXPECT_EQ(t.reserved31, 255) << c.name;
    }
}

// The window never reaches outside the file, whatever the trailer claims: the player hands it to the
// engine's limited read file, which delivers nothing for a window past its file.
TEST(Trailer, DocumentWindowIsCutToTheFile)
{
    // An engine read file measures in long: 32 bits on Windows, where no file it reads passes 2 GiB.
    [[maybe_unused]] const long GIB = static_cast<long>(1LL << 30);
    struct Case
    {
        const char* name;
        long fileSize;
        u32 offset;
        u32 size;
        long windowOffset;
        long windowSize;
    };
    const Case cases[] = {
        {"inside the file", 1000, 300, 500, 300, 500},
        {"up to the trailer", 1000, 300, 652, 300, 652},
        {"window past the end", 1000, 900, 500, 900, 100},
        {"offset at the end", 1000, 1000, 10, 1000, 0},
        {"offset past the file", 1000, 5000, 10, 1000, 0},
        {"size zero", 1000, 300, 0, 300, 0},
        {"offset and size 0xFFFFFFFF", 1000, 0xFFFFFFFFu, 0xFFFFFFFFu, 1000, 0},
        {"size 0xFFFFFFFF", 1000, 0, 0xFFFFFFFFu, 0, 1000},
#if LONG_MAX > 0x7FFFFFFFL
        // Offset plus size overflow 32 bits: the window must still end where the file ends.
        {"sum past 4 GiB, file of 4 GiB", 4 * GIB, 0xFFFFFF00u, 0x200, 0xFFFFFF00L, 0x100},
        {"both 0xFFFFFFFF in a file of 9 GiB", 9 * GIB, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFL, 0xFFFFFFFFL},
#endif
        {"sum past 4 GiB, small file", 1000, 0xFFFFFF00u, 0x200, 1000, 0},
        {"empty file", 0, 10, 10, 0, 0},
        // A file whose size cannot be told.
        {"negative file size", -1, 10, 10, 0, 0},
    };
    for (const Case& c : cases)
    {
        SDocumentTrailer t;
        t.magic = velk::TRAILER_MAGIC;
        t.documentOffset = c.offset;
        t.documentSize = c.size;
        const SDocumentWindow w = velk::documentWindow(t, c.fileSize);
        EXPECT_EQ(w.offset, c.windowOffset) << c.name;
        EXPECT_EQ(w.size, c.windowSize) << c.name;
    }
}

} // namespace

namespace
{

// A document file given by itself is found whole, in the window its settings ask for; settings no
// window could have keep the defaults; a published program's own trailer wins.
TEST(Trailer, ADocumentFileCarriesItsOwnWindow)
{
    irr::IrrlichtDevice* device = testsupport::createNullDevice();
    // The settings have to be in the document before it is serialized: without a trailer, its
    // bytes are the one place findDocument can take the window from.
    auto documentBytes = [&](const velk::SWindowSettings& window)
    {
        velk::CVelkDocument doc(device, nullptr);
        doc.getSettings().window = window;
        velk::CVelkSerializer out;
        doc.serialize(out);
        return out.getBytes();
    };
    auto found = [](const std::vector<u8>& bytes, SDocumentTrailer& t)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        const bool result = velk::findDocument(file, t);
        file->drop();
        return result;
    };

    velk::SWindowSettings window;
    window.width = 800;
    window.height = 600;
    window.driverType = 1;
    window.colorBits = 32;
    window.depthBits = 24;
    const std::vector<u8> bytes = documentBytes(window);
    SDocumentTrailer t;
    ASSERT_TRUE(found(bytes, t));
    EXPECT_TRUE(t.hasDocument());
    EXPECT_EQ(t.documentOffset, 0u);
    EXPECT_EQ(t.documentSize, bytes.size());
    EXPECT_EQ(t.windowWidth, 800);
    EXPECT_EQ(t.windowHeight, 600);
    EXPECT_EQ(t.driverType, 1);
    EXPECT_EQ(t.colorBits, 32);
    EXPECT_EQ(t.depthBits, 24);
    EXPECT_EQ(t.fullscreen, 0);

    // Each of these is refused by itself and its default kept. A plain cast to one byte would turn
    // 300 color bits into 44; the height of 70000 would fit the trailer's four bytes and is
    // refused by its range.
    window.width = 0;
    window.height = 70000;
    window.driverType = 1000;
    window.colorBits = 300;
    window.depthBits = -1;
    SDocumentTrailer defaults;
    ASSERT_TRUE(found(documentBytes(window), t));
    EXPECT_EQ(t.windowWidth, defaults.windowWidth);
    EXPECT_EQ(t.windowHeight, defaults.windowHeight);
    EXPECT_EQ(t.driverType, defaults.driverType);
    EXPECT_EQ(t.colorBits, defaults.colorBits);
    EXPECT_EQ(t.depthBits, defaults.depthBits);

    // A program with a document and its trailer: the trailer decides.
    std::vector<u8> program(100, 0x90);
    SDocumentTrailer published;
    published.magic = velk::TRAILER_MAGIC;
    published.documentOffset = 100;
    published.documentSize = static_cast<u32>(bytes.size());
    // The document inside still asks for a width of 800, so 320 can only come from the trailer.
    published.windowWidth = 320;
    program.insert(program.end(), bytes.begin(), bytes.end());
    const std::vector<u8> tail = published.encode();
    program.insert(program.end(), tail.begin(), tail.end());
    ASSERT_TRUE(found(program, t));
    EXPECT_EQ(t.documentOffset, 100u);
    EXPECT_EQ(t.windowWidth, 320);

    // Neither: nothing found, the defaults stay.
    EXPECT_FALSE(found(std::vector<u8>(200, 0x90), t));
    // The struct came in with offset 100 and width 320 from the program above, so a failed search
    // must reset it, too.
    EXPECT_FALSE(t.hasDocument());
    EXPECT_EQ(t.windowWidth, 640);
    EXPECT_FALSE(found({'v', 'l', 'k'}, t));
    device->drop();
}

} // namespace
