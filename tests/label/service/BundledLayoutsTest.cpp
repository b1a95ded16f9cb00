// The layouts shipped in the resources' grid folder: each has a grid for every state, loads into
// the renderer without a failure over the built-in declarations and the device's properties,
// and together they use every element kind, the device's properties and the declarations.
#include "LayoutServiceFixture.h"

#include "label/service/EPDWidgetKind.h"
#include "renderer_fixture.h"

#include <set>

using namespace quiven;

namespace {

class BundledLayouts : public labeltest::LayoutServiceTest {};

// Every text value of the element tree.
void texts(const EPDJSONValue& value, std::vector<std::string>& out)
{
    if (auto s = value.stringValue())
        out.push_back(*s);
    if (auto d = value.dictionaryValue())
        for (const auto& [key, member] : *d)
            texts(member, out);
}

TEST_F(BundledLayouts, EveryGridLoadsAndDraws)
{
    start();
    auto layouts = loadLayouts();
    ASSERT_EQ(layouts.size(), 4u);
    std::set<std::string> kinds;
    std::vector<std::string> values;
    for (size_t i = 1; i < layouts.size(); ++i) {
        const EPDLayout& layout = *layouts[i];
        SCOPED_TRACE(layout.name);
        ASSERT_EQ(layout.grids.size(), 4u);
        for (size_t n = 0; n < 4; ++n) {
            const auto& grid = layout.grids[n];
            EXPECT_EQ(grid->fileName, layout.name + "." + std::to_string(n) + ".json");
            EXPECT_EQ(rawValue(grid->gridID), n);
            ASSERT_TRUE(grid->layout && grid->widgets);
            for (const auto& [name, element] : *grid->widgets->dictionaryValue())
                if (auto kind = valueAtKeyPath("kind", element))
                    kinds.insert(*kind->stringValue());
            texts(*grid->widgets, values);

            capture.clear();
            epd* ed = service->ed();
            epd_stop(ed);
            epd_free_grid(ed, uint32_t(n));
            EXPECT_EQ(labeltest::loadGridText(ed, uint32_t(n), *grid->layout), 0);
            epd_show_only_grid(ed, uint32_t(n));
            epd_start(ed);
            // Nothing but the renderer's own note of the redraw.
            std::vector<std::string> logged = lines();
            std::erase_if(logged, [](const std::string& l) { return l.starts_with("redraw grid "); });
            EXPECT_EQ(logged, std::vector<std::string>{}) << grid->fileName;
            // Something is drawn on the white label.
            EXPECT_GT(labeltest::countColour(ed->ed_dst_pm, ed->ed_geom, 0), 0) << grid->fileName;
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"wText", "wTime", "wCode", "wLogo", "wIcon", "wHBar", "wPBar", "wRect",
                                            "wRing", "wDecl", "wNull"}));
    // All nine device properties and the declarations are named.
    std::string all;
    for (const auto& v : values)
        all += v + "\n";
    for (const char* name : {"qvn.model", "qvn.sn", "qvn.fw", "qvn.fr", "qvn.hostname", "qvn.sync", "qvn.free",
                             "qvn.size", "qvn.pct"})
        EXPECT_NE(all.find(std::string("${") + name + "}"), std::string::npos) << name;
    for (const char* name : {"${brand.name}", "${brand.site}", "${state.idle}", "${found.line1}"})
        EXPECT_NE(all.find(name), std::string::npos) << name;
}

}  // namespace
