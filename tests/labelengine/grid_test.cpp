// Grid documents, declarations and properties on a real renderer: declaration widgets, ${name}
// evaluation against the grid's document, registered properties and their dependents.
#include <gtest/gtest.h>

#include <string>

#include "renderer_fixture.h"

using labeltest::Label;

namespace {

using Grids = Label;

std::string textOf(epd_widget* ew)
{
    return ew && ew->ew_text ? ew->ew_text : "<none>";
}

}  // namespace

TEST_F(Grids, DeclarationsAndEvaluationEdgeCases)
{
    // A name is looked up in the grid's document, which a wDecl supplies on top of the root, so
    // its keys win: icon.alert is 5355 from the root but 4 below such a wDecl. The numbers cover a
    // reference, trailing letters and both ends of the integer range.
    struct Case {
        const char* what;
        const char* grid;
        const char* widget;  // in grid 0
        const char* text;    // its evaluated text, or null to check the font
        int font;
        const char* log;  // null: nothing logged
    } cases[] = {
        {"a wDecl after its users still serves them",
         "{'t':{'kind':'wText','text':'${name} ${font.body}'},'d':{'kind':'wDecl','name':'Tessuk'}}", "t",
         "Tessuk 2", 2, nullptr},
        {"the later of two wDecl is the grid's document",
         "{'d1':{'kind':'wDecl','a':'one'},'d2':{'kind':'wDecl','b':'two'},'t':{'kind':'wText','text':'${b}'}}", "t",
         "two", 2, nullptr},
        {"each wDecl holds the root and its own keys, not the other's",
         "{'d1':{'kind':'wDecl','a':'one'},'d2':{'kind':'wDecl','b':'two'},'t':{'kind':'wText','text':'${a}'}}", "t",
         nullptr, 2, "invalid ${ } variable: a"},
        {"a wDecl key overrides the root's",
         "{'d':{'kind':'wDecl','icon':{'alert':4}},'t':{'kind':'wText','text':'x','font':'${icon.alert}'}}", "t", "x", 4,
         nullptr},
        {"a wDecl key that is also a widget key is read as that too",
         "{'d':{'kind':'wDecl','font':{'body':4}},'t':{'kind':'wText','text':'${font.body}'}}", "t", "2", 2,
         "font: failed to load string"},
        {"${font.body} as a font is 2", "{'t':{'kind':'wText','text':'x','font':'${font.body}'}}", "t", "x", 2, nullptr},
        {"${color.white} and ${align.center} and ${icon.alert}",
         "{'t':{'kind':'wText','text':'${color.white}/${align.center}/${icon.alert}'}}", "t", "3/0/5355", 2, nullptr},
        {"a missing }", "{'t':{'kind':'wText','text':'${font.body'}}", "t", nullptr, 2, "${ is missing }: ${font.body"},
        {"an undefined name", "{'t':{'kind':'wText','text':'${qvn.nope}'}}", "t", nullptr, 2,
         "invalid ${ } variable: qvn.nope"},
        {"a number with letters", "{'t':{'kind':'wText','text':'x','font':'12px'}}", "t", nullptr, 2,
         "font: invalid signed integer: 12px"},
        {"an integer out of range", "{'t':{'kind':'wText','text':'x','value':'99999999999999999999'}}", "t", nullptr, 2,
         "value: integer overflow: 99999999999999999999"},
        {"an integer below the smallest", "{'t':{'kind':'wText','text':'x','value':'-99999999999999999999'}}", "t",
         nullptr, 2, "value: integer underflow: -99999999999999999999"},
        {"a text evaluating to nothing numeric", "{'t':{'kind':'wText','text':'x','font':'${'}}", "t", nullptr, 2,
         "font: invalid string: ${"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        epd_free_grid(ed, 0);
        // Drops the lines of the case before, so that a match below can only come from this load.
        take();
        // The result is not checked, as several cases are meant to fail; the widget and the log
        // decide.
        labeltest::loadGridText(ed, 0, c.grid);
        epd_widget* w = widget(c.widget);
        if (c.text) {
            ASSERT_NE(w, nullptr) << testing::PrintToString(lines());
            EXPECT_EQ(textOf(w), c.text);
            // Font 2 is what a widget gets when its grid names none.
            EXPECT_EQ(w->ew_font, epd_font_id(c.font));
        } else {
            // Without an expected text the widget must not exist: a text, font or value that
            // cannot be evaluated keeps it out of the grid.
            EXPECT_EQ(w, nullptr);
        }
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << testing::PrintToString(lines());
        }
    }
    // Freeing the grid gave it the root document back.
    epd_free_grid(ed, 0);
    EXPECT_EQ(ed->ed_grids[0].eg_prop, &ed->ed_prop);
}

TEST_F(Grids, SetPropIntReachesDeclarationDocumentsAndTheRoot)
{
    ASSERT_EQ(labeltest::loadGridText(ed, 3, "{'d':{'kind':'wDecl','x':1}}"), 0);
    bson* decl = ed->ed_grids[3].eg_prop;
    // The wDecl gave the grid a document of its own, so there are now two places that hold
    // properties.
    ASSERT_NE(decl, &ed->ed_prop);
    epd_set_prop_int(ed, "qvn.pct", 42);
    EXPECT_TRUE(logged("epd_set_prop qvn.pct=42\n"));
    // Both must hold the new number. If it went only to the root, ${qvn.pct} in grid 3 would miss
    // it, as that grid looks names up in its own document.
    for (bson* doc : {decl, &ed->ed_prop}) {
        int64_t v = 0;
        EXPECT_EQ(bson_get(doc, 0, "qvn.pct", nullptr, BSON_INT64, &v), 0);
        EXPECT_EQ(v, 42);
    }
    EXPECT_EQ(epd_prop_type(ed, "qvn.pct"), BSON_INT64);
    // An unknown name gives -1 and a log line, so asking is not silent.
    EXPECT_EQ(epd_prop_type(ed, "qvn.none"), -1);
    EXPECT_TRUE(logged("undefined property: qvn.none"));

    // A name that did not exist is made, and a string replaces the number in place.
    epd_set_prop_string(ed, "fresh", "new");
    EXPECT_TRUE(logged("epd_set_prop fresh=\"new\"\n"));
    EXPECT_EQ(epd_prop_type(ed, "fresh"), BSON_STRING);
    epd_set_prop_string(ed, "qvn.pct", "42%");
    EXPECT_EQ(epd_prop_type(ed, "qvn.pct"), BSON_STRING);

    // Below a value that is no document, or with an empty part, nothing is made.
    take();
    // "fresh" holds a string, so there is no document to put "deeper" in, and the string must
    // survive the attempt.
    epd_set_prop_int(ed, "fresh.deeper", 1);
    EXPECT_EQ(epd_prop_type(ed, "fresh"), BSON_STRING);
    epd_set_prop_int(ed, "new..x", 1);
    // Not even the first part, "new", may be left behind by the refused name.
    EXPECT_FALSE(bson_exists(&ed->ed_prop, 0, "new", nullptr, nullptr));
}

TEST_F(Grids, RegisteredPropertiesRecordTheirDependents)
{
    // A record with a null name ends the list. The renderer keeps the address of these records, as
    // the lookup below shows, so the array must outlive it.
    epd_prop props[] = {{"qvn.model", BSON_STRING, 0, {}}, {"qvn.sn", BSON_INT64, 0, {}}, {nullptr, 0, 0, {}}};
    epd_add_props(ed, props);
    EXPECT_EQ(epd_find_prop(ed, "qvn.model"), &props[0]);
    EXPECT_EQ(epd_find_prop(ed, "qvn.fw"), nullptr);
    // The values are set before the load, because a text is expanded while its widget loads.
    epd_set_prop_string(ed, "qvn.model", "Dorvex");
    epd_set_prop_string(ed, "qvn.sn", "S123");  // registered as a number, set as a string
    ASSERT_EQ(labeltest::loadGridText(ed, 0,
                                      "{'m':{'kind':'wText','text':'Model ${qvn.model}','top':20,'left':10},"
                                      "'s':{'kind':'wText','text':'SN ${qvn.sn}','top':60,'left':10}}"),
              0);
    epd_widget* m = widget("m");
    epd_widget* s = widget("s");
    EXPECT_EQ(textOf(m), "Model Dorvex");
    EXPECT_EQ(textOf(s), "SN S123");  // expands normally ...
    // Each widget has one bit, at its number: widget 5 would give 32. The 64-bit one is needed
    // because a plain int could not be shifted far enough for high numbers.
    EXPECT_EQ(props[0].ep_deps, uint64_t(1) << m->ew_wgid);
    EXPECT_EQ(props[1].ep_deps, 0u);  // ... but records no dependency

    epd_show_only_grid(ed, 0);
    epd_start(ed);
    // Counts what the start drew, so that only the draws of the bracket are measured.
    size_t before = driver.draws.size();
    // In a bracket the change reaches the display with the dependent widget's rectangle.
    epd_update_start(ed, nullptr);
    epd_set_prop_string(ed, "qvn.model", "Tessuk");
    epd_set_prop_string(ed, "qvn.sn", "S999");
    epd_update_done(ed);
    EXPECT_EQ(textOf(m), "Model Tessuk");
    EXPECT_EQ(textOf(s), "SN S123");  // not a dependent: evaluated again only on a reload
    // Two properties were set but one draw is expected: the bracket gathers the changes, and only
    // the widget m depends on a property that changed.
    ASSERT_EQ(driver.draws.size(), before + 1);
    EXPECT_TRUE(labeltest::sameRect(driver.draws.back().r, m->ew_geom)) << labeltest::rectText(driver.draws.back().r);

    // Freeing the widget's grid removes it from the dependents.
    epd_stop(ed);
    epd_free_grid(ed, 0);
    // A bit left here would point at a widget that no longer exists.
    EXPECT_EQ(props[0].ep_deps, 0u);
    destroy();  // before the records go
}

TEST_F(Grids, ValueDependentsAreEvaluatedAgain)
{
    // The same dependency for a number: the bar takes its value from the property, first 10 and
    // then 60, with no reload and without the renderer having been started.
    epd_prop props[] = {{"qvn.pct", BSON_INT64, 0, {}}, {nullptr, 0, 0, {}}};
    epd_add_props(ed, props);
    epd_set_prop_int(ed, "qvn.pct", 10);
    ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'b':{'kind':'wHBar','value':'${qvn.pct}','left':0,'width':80,'top':0,'height':8}}"), 0);
    epd_widget* b = widget("b");
    EXPECT_EQ(b->ew_value, 10);
    epd_set_prop_int(ed, "qvn.pct", 60);
    EXPECT_EQ(b->ew_value, 60);
    destroy();  // before the records go
}

TEST_F(Grids, GridNumbersAndNames)
{
    // Case does not matter in grid names. An unknown or null name gives -1 cast to the unsigned id
    // type, so callers must compare with that cast and not test for a negative number.
    EXPECT_EQ(epd_grid_id_by_name("busy"), 2u);
    EXPECT_EQ(epd_grid_id_by_name("MFG"), 9u);
    EXPECT_EQ(epd_grid_id_by_name("Idle"), 0u);
    EXPECT_EQ(epd_grid_id_by_name("ready"), epd_grid_id(-1));
    EXPECT_EQ(epd_grid_id_by_name(nullptr), epd_grid_id(-1));
    // Grid 9 has a name, while 10 is already refused, here with an empty document.
    EXPECT_EQ(labeltest::loadGridText(ed, 10, "{}"), -1);
    EXPECT_TRUE(logged("invalid grid id: 10"));
}

TEST_F(Grids, LoadingKeepsWhatLoadedAndClipsLowerGrids)
{
    // One bad element does not stop the others; elements that are no documents are ignored.
    EXPECT_EQ(labeltest::loadGridText(ed, 1,
                                      "{'a':{'kind':'wRect','left':0,'right':9,'top':0,'bottom':9},'n':3,"
                                      "'bad':{'kind':'wText'},'b':{'kind':'wRect','left':100,'right':109,'top':0,'bottom':9}}"),
              -1);
    EXPECT_TRUE(logged("no text string defined for widget: bad"));
    EXPECT_NE(widget("a", 1), nullptr);
    EXPECT_NE(widget("b", 1), nullptr);
    // Only a and b count: n is a plain number, and bad was refused for having no text. The load
    // still returns -1 because of bad, so a failed result does not mean an empty grid.
    EXPECT_EQ(ed->ed_grids[1].eg_list.l_nodes, 2u);
    // The grid's rectangle is the union of the loaded widgets, columns 0 to 9 and 100 to 109, and
    // so spans the gap between them.
    EXPECT_TRUE(labeltest::sameRect(ed->ed_grids[1].eg_geom, {0, 0, 109, 9}));

    ASSERT_EQ(labeltest::loadGridText(ed, 4, "{'c':{'kind':'wRect','left':5,'right':20,'top':5,'bottom':20}}"), 0);
    // Widget c covers 5 to 20 both ways, so it meets a at 5 to 9 but not b, which starts at column
    // 100. The higher grid therefore records only a's bit among the widgets it clips.
    EXPECT_EQ(ed->ed_grids[4].eg_w_clip, uint64_t(1) << widget("a", 1)->ew_wgid);
}

TEST_F(Grids, DeclarationDocuments)
{
    bson decl;
    ASSERT_EQ(epd_doc_init(&decl, vmem_heap, "decl.0"), 0);
    const char text[] = "{'qvn': {'label': 'quiven'}, 'font': {'body': 3}}";
    // text is an array, so sizeof counts the closing NUL too, which the parser is given as part of
    // the length.
    ASSERT_EQ(json_to_bson(&decl, text, sizeof text), 0);
    EXPECT_EQ(epd_load_decl(ed, &decl), 0);
    // The document is freed before the grid loads, so the expansions below show that the renderer
    // kept its own copy of the declarations.
    bson_fini(&decl);
    ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'t':{'kind':'wText','text':'${qvn.label}','font':'${font.body}'}}"), 0);
    EXPECT_EQ(textOf(widget("t")), "quiven");
    // The declared font.body of 3 has replaced the usual 2.
    EXPECT_EQ(widget("t")->ew_font, 3u);
}
