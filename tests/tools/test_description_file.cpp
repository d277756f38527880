// Descriptions read from their files a node at a time: the nodes come back as a whole parse gives
// them, and bad text is reported as a whole parse reports it.

#include "tools/common/DescriptionFile.h"
#include "tools/common/JsonValues.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using vlkdtools::CDescriptionFile;
using vlkdtools::Json;

namespace
{

// Keeps the files of a test in a folder named after the process alone. Tests of one process share
// that path in turn, each starting with an empty folder because the destructor removes it with its
// contents.
class DescriptionFileTest : public ::testing::Test
{
protected:
    DescriptionFileTest()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("description-file-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
    }
    ~DescriptionFileTest() override { std::filesystem::remove_all(m_folder); }

    // Binary mode keeps the bytes as given, so positions in the file are positions in `text`. The
    // temporary stream closes before the path is returned.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // `value` with every placeholder below it replaced by what it stands for.
    static Json resolved(const CDescriptionFile& file, const Json& value)
    {
        // The resolved value may live in `storage`, so it must stay in scope while `real` is read;
        // each level of the recursion has its own.
        Json storage;
        const Json& real = file.resolve(value, storage);
        if (real.is_object())
        {
            // A resolved node can hold placeholders again, as the "vmsh" inside the "vdyt" does,
            // so members are resolved in turn and collected in a copy.
            Json out = Json::object();
            for (auto it = real.begin(); it != real.end(); ++it)
                out[it.key()] = resolved(file, it.value());
            return out;
        }
        if (real.is_array())
        {
            Json out = Json::array();
            for (const Json& item : real)
                out.push_back(resolved(file, item));
            return out;
        }
        return real;
    }

    std::filesystem::path m_folder;
};

TEST_F(DescriptionFileTest, NodesAreReadWhenAskedForAndComeBackAsAWholeParseGivesThem)
{
    const std::string text = R"({"scenes": [{"sceneGraph": {"root": {"children": [
        {"type": "vdyt", "name": "a \"quoted\" {name}", "position": [1, 2.5, -3e2],
         "children": [{"type": "vmsh", "children": [{"type": "vcam"}, 5]}]},
        {"name": "imports", "import": "x.gltf"},
        {"type": "vlgh", "payload": {"children": [1, 2]}, "children": []}
      ]}}}], "children": [{"type": "top"}]})";
    CDescriptionFile file;
    std::string error;
    const std::optional<Json> root = file.parse(write("d.json", text), error);
    ASSERT_TRUE(root) << error;

    const Json& children = (*root)["scenes"][0]["sceneGraph"]["root"]["children"];
    ASSERT_EQ(children.size(), 3u);
    for (const Json& child : children)
        EXPECT_TRUE(CDescriptionFile::isPlaceholder(child));
    // The text sets traps for finding where nodes end: escaped quotes and braces inside a name, a
    // "children" array of numbers inside a payload, and an empty one.
    EXPECT_EQ(resolved(file, *root), Json::parse(text));

    // Only a node whose nodes all have their type and import nothing is plain, and only when it nests
    // less deep than what is left.
    EXPECT_TRUE(CDescriptionFile::isPlainNode(children[0], 100));
    // The same node fails with a smaller depth because its own children have children: "vdyt"
    // holds "vmsh", which holds "vcam". The next node fails at any depth, having an import and no
    // type.
    EXPECT_FALSE(CDescriptionFile::isPlainNode(children[0], 3));
    EXPECT_FALSE(CDescriptionFile::isPlainNode(children[1], 100));
    EXPECT_TRUE(CDescriptionFile::isPlainNode(children[2], 100));
    Json storage;
    const Json& first = file.resolve(children[0], storage);
    EXPECT_TRUE(CDescriptionFile::isPlaceholder(first["children"][0]));
    EXPECT_EQ(first["name"], "a \"quoted\" {name}");
    // A second storage is needed because `first` is still in use and may refer to the one above.
    Json inner;
    const Json& mesh = file.resolve(first["children"][0], inner);
    EXPECT_FALSE(CDescriptionFile::isPlainNode(mesh["children"][1], 100)) << "not a placeholder";
    EXPECT_EQ(mesh["children"][1], 5);
}

TEST_F(DescriptionFileTest, BadTextIsReportedAsAWholeParseReportsIt)
{
    // In order: a trailing comma, a number too large for a double, a bad literal on the second
    // line, text that ends early, and no text at all.
    for (const std::string& text :
         {std::string(R"({"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt",}]}}}]})"),
          std::string("{\"children\": [{\"a\": 1e999}]}"),
          std::string("{\"children\": [{\"a\": 1}\n, {\"b\": [tru]}]}"),
          std::string("{\"children\": [{\"a\": 1}"), std::string("")})
    {
        std::string whole;
        EXPECT_FALSE(vlkdtools::parseJsonText(text, whole));
        CDescriptionFile file;
        std::string error;
        EXPECT_FALSE(file.parse(write("bad.json", text), error)) << text;
        // The whole parse supplies the expected wording and position, so an error inside one node
        // must be placed relative to the entire file.
        EXPECT_EQ(error, "not valid JSON: " + whole) << text;
    }
    CDescriptionFile missing;
    std::string error;
    EXPECT_FALSE(missing.parse((m_folder / "none.json").string(), error));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the reason open.
    EXPECT_EQ(error.rfind("cannot read: ", 0), 0u) << error;
    EXPECT_FALSE(missing.parse(m_folder.string(), error));
    EXPECT_EQ(error, "cannot read: it is a folder");
}

TEST_F(DescriptionFileTest, APipeIsReadWhole)
{
    const std::string fifo = (m_folder / "pipe.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = R"({"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt"}]}}}]})";
    // Opening a pipe for writing waits until someone opens it for reading, so the writer needs its
    // own thread while parse reads in this one.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    CDescriptionFile file;
    std::string error;
    const std::optional<Json> root = file.parse(fifo, error);
    // Joined before the assertion, since a failed ASSERT returns at once and destroying a joinable
    // thread ends the process.
    writer.join();
    ASSERT_TRUE(root) << error;
    // Compared without resolving: the nodes must already be in place, as a pipe cannot be read a
    // second time.
    EXPECT_EQ(*root, Json::parse(text));
}

} // namespace
