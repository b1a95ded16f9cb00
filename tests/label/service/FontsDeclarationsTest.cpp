// The service's fonts, built-in declarations and properties read back: each failure logged and
// skipped, the renderer's buffers kept exactly while it may read them.
#include "LayoutServiceFixture.h"

#include "driver/doc_json.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_font.h"

using namespace quiven;

namespace {

namespace fs = std::filesystem;

// Covers the buffers and values the service holds beside its renderer. Where a test needs other
// files, it calls useResources before makeService, because making the service already loads the
// fonts; tests of a later failure make the service first and then switch folders.
class FontsDeclarations : public labeltest::LayoutServiceTest {
protected:
    // Lists the ids in the order of the service's map; the comparisons in the tests expect them
    // ascending.
    std::vector<uint32_t> fontIds() const
    {
        std::vector<uint32_t> ids;
        for (const auto& [id, buffer] : service->epdFonts())
            ids.push_back(id);
        return ids;
    }
    static std::string font(int id) { return labeltest::resources() + "/font." + std::to_string(id) + ".epd"; }
};

// An id is also the position in allFonts and the number in the resource name, so inserting a font
// in the middle would break all three. The first id past the end, 7, gives no font.
TEST(Fonts, CasesAndResourceNames)
{
    EXPECT_EQ(EPDLayoutService::allFonts().size(), 7u);
    for (uint32_t id = 0; id < 7; ++id) {
        ASSERT_TRUE(EPDLayoutService::font(id));
        EXPECT_EQ(EPDLayoutService::resourceName(*EPDLayoutService::font(id)), "font." + std::to_string(id));
        EXPECT_EQ(static_cast<uint32_t>(EPDLayoutService::allFonts()[id]), id);
    }
    EXPECT_FALSE(EPDLayoutService::font(7));
}

TEST_F(FontsDeclarations, TheSevenFontsLoadOnceTheServiceIsMade)
{
    service = makeService();
    EXPECT_EQ(fontIds(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    for (const auto& [id, buffer] : service->epdFonts()) {
        // The renderer asks for aligned font data, so a buffer at just any address would not do.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.rawPointer()) % epd_font_alignment(), 0u);
        // The buffer holds the whole file and nothing more.
        EXPECT_EQ(buffer.size(), fs::file_size(font(int(id))));
    }
    EXPECT_EQ(count(""), 0u) << testing::PrintToString(lines());
}

TEST_F(FontsDeclarations, AMissingFontIsNamedAndTheOthersLoad)
{
    const std::string folder = useResources("fonts");
    fs::create_directories(folder);
    // Copies fonts 0 to 5 and leaves out 6, the last one, so its absence cannot hide a later font
    // that failed to load.
    for (int id = 0; id < 6; ++id)
        fs::copy_file(font(id), folder + "/font." + std::to_string(id) + ".epd");
    service = makeService();
    EXPECT_EQ(fontIds(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(count("File font.6 not found in bundle"), 1u);
    // One line about fonts in all, so the six that loaded logged nothing.
    EXPECT_EQ(count("font."), 1u) << testing::PrintToString(lines());
}

TEST_F(FontsDeclarations, ARejectedFontIsNotKeptAndALaterValidOneIs)
{
    // Made while the shipped resources are still in use, so all seven fonts are loaded before the
    // bad files come in.
    service = makeService();
    const std::string folder = useResources("bad");
    fs::create_directories(folder);
    std::ofstream(folder + "/junk.epd") << std::string(100, 'x');
    capture.clear();
    // Font 6 stays the one loaded before; the rejected buffer is gone.
    const void* before = service->epdFonts().at(6).rawPointer();
    service->loadFont(folder + "/junk.epd", 6);
    EXPECT_EQ(count("Error loading EPD font at path: " + folder + "/junk.epd"), 1u) << testing::PrintToString(lines());
    // The same address shows that the earlier buffer was kept, not merely replaced by one with
    // equal contents.
    EXPECT_EQ(service->epdFonts().at(6).rawPointer(), before);
    service->loadFont(folder + "/none.epd", 5);
    EXPECT_EQ(count("EPD font at path: " + folder + "/none.epd doesn't exist"), 1u);

    // A font id that failed first and loads later is kept.
    epd_unload_font(service->ed(), 4);
    service->loadFont(folder + "/junk.epd", 4);
    service->loadFont(font(4), 4);
    EXPECT_EQ(service->epdFonts().at(4).size(), fs::file_size(font(4)));
    // The junk file was refused twice, for font 6 and for font 4. The file that does not exist has
    // a message of its own and is not counted here.
    EXPECT_EQ(count("Error loading EPD font"), 2u);
}

TEST_F(FontsDeclarations, BuiltInDeclarations)
{
    service = makeService();
    service->loadBundleDeclarations();
    EXPECT_EQ(service->declValues(), readJSONFile(labeltest::resources() + "/grid/decl.0.json"));
    // The declarations must reach the renderer too, so they are read back from it and not only
    // from declValues.
    service->loadPropValues();
    ASSERT_TRUE(prop("brand.name"));
    EXPECT_EQ(*prop("brand.name")->stringValue(), "quiven");
    EXPECT_EQ(count(""), 0u) << testing::PrintToString(lines());

    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        bool decodes;
        // The start of the one line expected; nullptr means that nothing about properties may be
        // logged.
        const char* line;
    } cases[] = {
        {"missing", nullptr, false, nullptr},
        {"unreadable", "{\"a\": ", false, "Error reading Properties: "},
        // The renderer takes a fraction; the label's JSON values do not, so declValues stays.
        {"a fraction", "{\"a\": 1.5}", false, "Error reading or parsing "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = useResources(c.name);
        fs::create_directories(folder + "/grid");
        if (c.text)
            std::ofstream(folder + "/grid/decl.0.json") << c.text;
        // These folders hold no fonts, so making the service logs lines of its own. That is why
        // the count below looks for the row's text and not for an empty log.
        service = makeService();
        service->loadBundleDeclarations();
        if (c.decodes)
            EXPECT_EQ(service->declValues(), *decodeEPDJSONValue(c.text));
        else
            EXPECT_EQ(service->declValues(), EPDJSONValue());
        EXPECT_EQ(c.line ? count(c.line) : count("Properties"), c.line ? 1u : 0u) << testing::PrintToString(lines());
        capture.clear();
    }
}

TEST_F(FontsDeclarations, PropertiesReadBack)
{
    service = makeService();
    // Nothing is read back until loadPropValues is called.
    EXPECT_EQ(service->propValues(), EPDJSONValue());
    // A single quote is a character of the value, kept as it is.
    service->setPropString("qvn.hostname", "Anna's laptop");
    epd_set_prop_int(service->ed(), "qvn.pct", 25);
    service->loadPropValues();
    ASSERT_TRUE(prop("qvn.hostname"));
    EXPECT_EQ(*prop("qvn.hostname")->stringValue(), "Anna's laptop");
    EXPECT_EQ(*prop("qvn.pct")->numberValue(), 25);
    // Not set by this test: the renderer's own properties are read back along with those of the
    // device.
    EXPECT_EQ(*prop("font.code")->numberValue(), 5);

    // A document whose text needs more than a page leaves the values as they were.
    const EPDJSONValue before = service->propValues();
    // The value alone fills a page, so with its name and quotes the document is certain to exceed
    // one, whatever the page size is.
    service->setPropString("qvn.long", std::string(size_t(sysconf(_SC_PAGESIZE)), 'x'));
    service->loadPropValues();
    // The old values stay as a whole; a document that does not fit is not taken in part.
    EXPECT_EQ(service->propValues(), before);
    EXPECT_FALSE(prop("qvn.long"));
}

TEST_F(FontsDeclarations, TeardownEndsTheRendererBeforeItsFonts)
{
    // Drawn with every font, then released: the sanitizer build sees any read of a freed buffer.
    service = makeService();
    service->loadBundleDeclarations();
    auto text = readJSONString(labeltest::resources() + "/grid/capacity/capacity.0.json");
    ASSERT_TRUE(text);
    bson doc{};
    epd_doc_init(&doc, vmem_heap, "grid");
    // The length includes the terminating null character.
    ASSERT_EQ(json_to_bson(&doc, text->c_str(), text->size() + 1), 0);
    ASSERT_EQ(epd_load_grid(service->ed(), 0, &doc), 0);
    // The document still belongs to the test after loading, so it is released here, before
    // anything is drawn.
    bson_fini(&doc);
    epd_show_only_grid(service->ed(), 0);
    epd_start(service->ed());
    // The step under test: the renderer has to end while the font buffers still exist, since it
    // may read them until then.
    service.reset();
    SUCCEED();
}

}  // namespace
