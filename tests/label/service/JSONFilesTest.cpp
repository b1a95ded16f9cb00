// The label's JSON files with their leading comments, and values looked up by key path in an
// element, the renderer's properties and the declarations.
#include "label/service/EPDJSONFiles.h"
#include "platform/bundle/Bundle.h"
#include "support/LogCapture.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace quiven;

namespace {

// Exact bytes go into a temporary folder, come back through readJSONFile and readJSONString, and
// both the result and the captured log lines are checked. The fixture joins that folder to the log
// capture it inherits, so a test that provokes the same message twice has to clear the records in
// between. The key path tests use neither folder nor log and work on values built by parsed. The
// bundle test at the end installs a main bundle pointing at the folder and must replace it with an
// empty one before the folder goes.
class JSONFiles : public LogCapture {
protected:
    // Binary mode keeps line ends and bytes such as 0xE9 as given. The stream is a temporary,
    // closed at the end of its statement, so the file is complete before the path is returned.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    bool logged(const std::string& text) const { return capture.contains(text); }

    // Google Test builds a new fixture for each test, so equal file names in two tests cannot
    // clash; the folder is removed with the fixture.
    QTemporaryDir dir;
};

// A text that does not decode is reported but does not stop the test: the caller goes on with a
// default value.
EPDJSONValue parsed(const char* text)
{
    auto value = decodeEPDJSONValue(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : EPDJSONValue();
}

}  // namespace

TEST_F(JSONFiles, TwoLeadingCommentsThenJSON)
{
    const std::string path = write("Classic.2.json", "/* Classic layout\n   active state */\n"
                                                     "  /* second */\n{\"title\": {\"kind\": \"wText\", \"top\": 4}}\n");
    auto value = readJSONFile(path);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, parsed(R"({"title": {"kind": "wText", "top": 4}})"));
    auto text = readJSONString(path);
    ASSERT_TRUE(text);
    // The final newline stays, because white space is dropped around the leading comments and not
    // at the end of the text.
    EXPECT_EQ(*text, "{\"title\": {\"kind\": \"wText\", \"top\": 4}}\n");
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(JSONFiles, StrippingTakesOnlyTheCommentsAtTheStart)
{
    // Stripping stops at the first thing that is neither white space nor a closed block comment. A
    // line comment or an unclosed block therefore leaves the text as it was.
    const struct {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"/* a */{}", "{}"},
        {"  \n\t/* a */  \n\n{}", "{}"},             // white space on both sides goes with it
        {"/* a *//* b */ {}", "{}"},
        {"/* a\n * b\n */\n/* c */\n{}", "{}"},
        {"{} /* later */", "{} /* later */"},
        {"// line\n{}", "// line\n{}"},
        {"/* unclosed {}", "/* unclosed {}"},
        {"", ""},
        {"/* ä */\n{\"t\": \"é\"}", "{\"t\": \"é\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripLeadingComments(c.text), c.stripped) << c.text;
}

TEST_F(JSONFiles, ACommentAfterTheFirstTokenFailsTheDecoding)
{
    const std::string path = write("bad.2.json", "/* head */\n{ /* inside */ \"a\": 1}");
    EXPECT_FALSE(readJSONFile(path));
    // The prefix ends where the decoder's own message begins, so its wording is not fixed here.
    EXPECT_TRUE(logged("Error reading or parsing " + path + " to JSON: "));
    // As text it is read: only the leading comment goes.
    EXPECT_EQ(readJSONString(path), "{ /* inside */ \"a\": 1}");
}

TEST_F(JSONFiles, AFractionFailsTheFile)
{
    const std::string path = write("frac.2.json", "{\"a\": [1, {\"b\": 1.5}]}");
    EXPECT_FALSE(readJSONFile(path));
    // The path is "$", the outermost value, although the fraction sits deeper, at b in the second
    // item of a.
    EXPECT_TRUE(logged("Error reading or parsing " + path + " to JSON: $: Unsupported type"));
}

TEST_F(JSONFiles, InvalidUTF8IsNoText)
{
    // In UTF-8 the byte 0xE9 has to be followed by continuation bytes; here a quote follows.
    const std::string path = write("latin.2.json", "{\"a\": \"caf\xE9\"}");
    EXPECT_FALSE(readJSONFile(path));
    EXPECT_TRUE(logged("Failed to convert JSON data to string"));
    // Both readers log the same message, so without clearing, the second check would pass on the
    // first reader's record.
    capture.clear();
    EXPECT_FALSE(readJSONString(path));
    EXPECT_TRUE(logged("Failed to convert JSON data to string"));
}

TEST_F(JSONFiles, AMissingFileIsLoggedWithItsPath)
{
    const std::string path = dir.filePath("missing.2.json").toStdString();
    EXPECT_FALSE(readJSONFile(path));
    EXPECT_TRUE(logged("Error reading or parsing " + path + " to JSON: "));
    EXPECT_FALSE(readJSONString(path));
    EXPECT_TRUE(logged("Error reading or parsing " + path + " to String: "));
    for (const auto& r : capture.records())
        EXPECT_NE(r.message.find("[epd]"), std::string::npos) << r.message;
}

TEST(KeyPaths, FollowDictionariesOnly)
{
    const EPDJSONValue nested = parsed(R"({"qvn": {"model": "tessuk", "n": {"x": 1}}})");
    const EPDJSONValue flat = parsed(R"({"qvn": "tessuk"})");
    const EPDJSONValue* model = valueAtKeyPath("qvn.model", nested);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(*model->stringValue(), "tessuk");
    // Here qvn is a string, so the path cannot go on to model and ends in null, not in the string.
    EXPECT_EQ(valueAtKeyPath("qvn.model", flat), nullptr);
    EXPECT_EQ(valueAtKeyPath("qvn.serial", nested), nullptr);
    EXPECT_EQ(valueAtKeyPath("qvn.n.x", nested)->numberValue(), 1);
    EXPECT_EQ(valueAtKeyPath(".qvn..n.x.", nested)->numberValue(), 1);  // empty pieces dropped
    // A path without pieces leads to the root. Comparing addresses shows that the result points
    // into the given value and is not a copy.
    for (const char* self : {"", ".", "..."})
        EXPECT_EQ(valueAtKeyPath(self, flat), &flat) << self;
    const EPDJSONValue text = EPDJSONValue::string("x");
    EXPECT_EQ(valueAtKeyPath("a", text), nullptr);
}

TEST(KeyPaths, ElementBeforePropertyBeforeDeclaration)
{
    // The numbers grow tenfold from source to source, so a result tells where it came from: top is
    // 3, 30 or 300.
    const EPDJSONValue element = parsed(R"({"top": 3, "qvn": {"left": 7}})");
    const EPDJSONValue props = parsed(R"({"top": 30, "qvn": {"left": 70, "right": 80}})");
    const EPDJSONValue decls = parsed(R"({"top": 300, "qvn": {"left": 700, "right": 800, "align": 1}})");
    EXPECT_EQ(resolveValue("top", &element, props, decls)->numberValue(), 3);
    EXPECT_EQ(resolveValue("qvn.left", &element, props, decls)->numberValue(), 7);
    // The element has a qvn dictionary but no right in it. The whole path is tried on one source
    // before the next, so the properties answer with 80.
    EXPECT_EQ(resolveValue("qvn.right", &element, props, decls)->numberValue(), 80);
    EXPECT_EQ(resolveValue("qvn.align", &element, props, decls)->numberValue(), 1);
    EXPECT_EQ(resolveValue("top", nullptr, props, decls)->numberValue(), 30);
    EXPECT_EQ(resolveValue("qvn.bottom", &element, props, decls), nullptr);
}

TEST_F(JSONFiles, BundleResourcesByNameAndExtension)
{
    write("decl.0.json", "{}");
    platform::bundle::installMain({.identifier = "com.quiven.test", .resourceDirectory = dir.path().toStdString()});
    EXPECT_EQ(bundleURL("decl.0.json"), dir.filePath("decl.0.json").toStdString());
    EXPECT_FALSE(bundleURL("decl.1.json"));
    EXPECT_TRUE(logged("File not found: decl.1.json"));
    // The installed bundle names a folder that disappears with this fixture, so it must not stay
    // behind for later tests.
    platform::bundle::installMain({});
}
