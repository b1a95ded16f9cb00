// The renderer instance and its drawing cycle over a driver that records each draw: creation,
// wipes, the rectangle handed over, asynchronous and suspended draws, stopped draws, shown grids,
// and the programming errors that stop the process.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "renderer_fixture.h"

using labeltest::countColour;
using labeltest::Label;
using labeltest::RecordingDriver;
using labeltest::rectText;
using labeltest::sameRect;

namespace {

// Builds on a renderer that is still stopped and has the fonts but no grid. Tests that call
// twoTexts() start counting from one recorded draw and one wipe.
class Renderer : public Label {
protected:
    // Two text widgets in grid 0, shown and started.
    void twoTexts()
    {
        ASSERT_EQ(labeltest::loadGridText(ed, 0,
                                          "{'a':{'kind':'wText','text':'one','top':10,'left':10},"
                                          "'b':{'kind':'wText','text':'two','top':60,'left':10}}"),
                  0);
        // The grid is shown before the start, so the start's own redraw is the single draw
        // recorded when this helper returns.
        epd_show_only_grid(ed, 0);
        epd_start(ed);
    }
    // The bracket names the widget, so closing it asks for a draw of that widget's rectangle
    // unless a full draw is due. When the renderer is busy, suspended or stopped, the same call
    // shows how the request is held back or kept from the driver.
    void setText(const char* name, const char* text)
    {
        epd_widget* w = widget(name);
        epd_update_start(ed, w);
        epd_set_widget_text(ed, w, text);
        epd_update_done(ed);
    }
    // Colour 3 is white. The rectangle's corners are inclusive, so a white screen counts 240 * 146
    // = 35040 pixels.
    bool allWhite(const epd_pixmap* pm) { return countColour(pm, ed->ed_geom, 3) == int(ed->ed_width * ed->ed_height); }
};

const epd_rect kScreen{0, 0, 239, 145};

}  // namespace

TEST_F(Renderer, Creation)
{
    // Four colours take 2 bits a pixel: 240 * 146 / 4 = 8760 bytes.
    EXPECT_EQ(ed->ed_size, 8760u);
    EXPECT_TRUE(sameRect(ed->ed_geom, kScreen));
    EXPECT_EQ(ed->ed_width, 240u);
    EXPECT_EQ(ed->ed_height, 146u);
    EXPECT_EQ(ed->ed_mode, EPD_MODE_STOPPED);
    EXPECT_EQ(ed->ed_log, 7);
    EXPECT_EQ(ed->ed_fg, 0);
    EXPECT_EQ(ed->ed_bg, 3);
    EXPECT_EQ(ed->ed_stats.es_flim, ~uint64_t(0));
    EXPECT_EQ(ed->ed_stats.es_plim, ~uint64_t(0));
    // The source starts white while the other two pixmaps start black, so at first they differ
    // from it at every pixel.
    EXPECT_TRUE(allWhite(ed->ed_src_pm));
    EXPECT_EQ(countColour(ed->ed_dst_pm, kScreen, 0), 240 * 146);
    EXPECT_EQ(countColour(ed->ed_drv_pm, kScreen, 0), 240 * 146);
    // Each grid slot knows its own number and points to the renderer's one property table. Its
    // rectangle stays empty until a grid is loaded.
    for (uint32_t n = 0; n < EPD_GRID_COUNT; ++n) {
        EXPECT_EQ(ed->ed_grids[n].eg_grid, n);
        EXPECT_EQ(ed->ed_grids[n].eg_prop, &ed->ed_prop);
        EXPECT_TRUE(epd_rect_empty(ed->ed_grids[n].eg_geom));
    }
    EXPECT_EQ(epd_prop_type(ed, "icon.alert"), BSON_INT64);

    struct Case {
        uint16_t width, height;
        const char* log;
    } refused[] = {{0, 146, "invalid epd width: 0"}, {240, 0, "invalid epd height: 0"}};
    for (const Case& c : refused) {
        // Forgets earlier lines, so that the message found below belongs to this case.
        take();
        EXPECT_EQ(epd_create(0, nullptr, &epd_null_ops, nullptr, c.width, c.height), nullptr);
        EXPECT_TRUE(logged(c.log));
    }
}

TEST_F(Renderer, APixmapThatCannotBeAllocatedFreesWhatWasMade)
{
    // Each of the three pixmaps in turn: the others made before it are freed again (the heap's
    // checks and the leak checker of the sanitizer build see to the rest).
    for (unsigned skip = 0; skip < 3; ++skip) {
        SCOPED_TRACE(skip);
        take();
        // All three pixmaps have the same size, so the skip count picks which allocation fails: 0
        // the first, 2 the third.
        vmem_fail_once(epd_pixmap_bytes(240, 146), skip);
        EXPECT_EQ(epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146), nullptr);
        EXPECT_TRUE(logged("failed to alloc pixmap mem"));
    }
    vmem_fail_once(0, 0);
    // The same arguments succeed once no allocation is made to fail.
    epd* again = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
    ASSERT_NE(again, nullptr);
    epd_destroy(again);
}

TEST_F(Renderer, NullOpsWipeOnce)
{
    // This is a second renderer beside the fixture's, so the test has to stop and destroy it
    // itself.
    epd* n = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(labeltest::loadGridText(n, 0, "{'r':{'kind':'wRect','value':0,'left':0,'right':9,'top':0,'bottom':9}}"), 0);
    epd_show_only_grid(n, 0);
    epd_start(n);
    EXPECT_EQ(n->ed_stats.es_wipe, 1u);
    // Neither this full draw nor the widget update below may add to the wipe counted at the start.
    epd_draw_full(n);
    epd_widget* r = epd_find_widget(n, 0, "r");
    epd_update_start(n, r);
    epd_set_widget_value(n, r, 2);
    epd_update_done(n);
    EXPECT_EQ(n->ed_stats.es_wipe, 1u);
    // Pixel (5, 5) lies inside the 0 to 9 square, so the new value 2 shows there: draws reach the
    // destination even with the null driver.
    EXPECT_EQ(epd_pixmap_get(n->ed_dst_pm, 5, 5), 2);
    // Destroying a running renderer ends the process, so the stop has to come first.
    epd_stop(n);
    epd_destroy(n);
}

TEST_F(Renderer, OneWidgetsRectangleOrTheWholeScreen)
{
    twoTexts();
    ASSERT_EQ(driver.draws.size(), 1u);  // the start's redraw
    EXPECT_EQ(driver.wipes, 1);
    EXPECT_TRUE(sameRect(driver.draws[0].r, kScreen));
    // The driver sees the busy bit already set in the control word while its draw function runs.
    EXPECT_EQ(driver.draws[0].ctl & (EPD_DRAW_FULL | EPD_DRAW_BUSY), EPD_DRAW_FULL | EPD_DRAW_BUSY);

    setText("a", "uno");
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_TRUE(sameRect(driver.draws[1].r, widget("a")->ew_geom)) << rectText(driver.draws[1].r);
    EXPECT_EQ(driver.draws[1].ctl & EPD_DRAW_FULL, 0u);

    // A bracket without a widget covers several changes, so the rectangle is the whole screen. The
    // draw is still not a full one: the flag and the size of the rectangle are separate things.
    epd_update_start(ed, nullptr);
    epd_set_widget_text(ed, widget("a"), "eins");
    epd_set_widget_text(ed, widget("b"), "zwei");
    epd_update_done(ed);
    ASSERT_EQ(driver.draws.size(), 3u);
    EXPECT_TRUE(sameRect(driver.draws[2].r, kScreen));
    EXPECT_EQ(driver.draws[2].ctl & EPD_DRAW_FULL, 0u);
    EXPECT_EQ(driver.wipes, 1);
    // The driver answered 0, which finishes the draw at once and clears the busy bit with the rest
    // of the word.
    EXPECT_EQ(ed->ed_draw_ctl, 0u);

    // Nested brackets draw once, at the outermost close.
    epd_update_start(ed, nullptr);
    // The inner bracket names a widget, but its close must not draw while the outer one is open:
    // the count stays at 3 and becomes 4 at the second close.
    epd_update_start(ed, widget("a"));
    epd_set_widget_text(ed, widget("a"), "one");
    epd_update_done(ed);
    EXPECT_EQ(driver.draws.size(), 3u);
    epd_update_done(ed);
    EXPECT_EQ(driver.draws.size(), 4u);
    EXPECT_EQ(labeltest::pgmOf(ed->ed_dst_pm), labeltest::pgmOf(ed->ed_src_pm));
}

TEST_F(Renderer, ADrawAskedDuringAnAsynchronousDrawRunsOnceAfterIt)
{
    twoTexts();
    // With this answer a draw stays open after the driver function returns, until epd_driver_done
    // is called.
    driver.answer = EINPROGRESS;
    setText("a", "uno");
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_TRUE(ed->ed_draw_ctl & EPD_DRAW_BUSY);
    // Both updates arrive while the draw is busy. They reach the driver as one pending draw, so
    // the count goes from 2 to 3 and not to 4.
    setText("b", "dos");
    setText("a", "eins");
    EXPECT_EQ(driver.draws.size(), 2u);
    EXPECT_TRUE(ed->ed_draw_ctl & EPD_DRAW_PENDING);
    // The answer has to change before epd_driver_done, because that call starts the pending draw
    // itself. With EINPROGRESS still set, the renderer would be busy again and the control word
    // would not be 0.
    driver.answer = 0;
    epd_driver_done(ed);
    ASSERT_EQ(driver.draws.size(), 3u);
    EXPECT_EQ(ed->ed_draw_ctl, 0u);
    EXPECT_EQ(labeltest::pgmOf(ed->ed_dst_pm), labeltest::pgmOf(ed->ed_src_pm));

    // The driver asks for the next draw to be full.
    driver.answer = EINPROGRESS;
    setText("a", "one");
    // Set while the draw is still open. Finishing it turns the request into EPD_DRAW_FULL, which
    // waits in the control word because no draw is pending.
    ed->ed_draw_ctl |= EPD_DRAW_NEXT_FULL;
    epd_driver_done(ed);
    EXPECT_EQ(ed->ed_draw_ctl, EPD_DRAW_FULL);
    driver.answer = 0;
    // On its own this update would send only the rectangle of "b"; the flag carried over widens it
    // to the whole screen.
    setText("b", "two");
    EXPECT_TRUE(driver.draws.back().ctl & EPD_DRAW_FULL);
    EXPECT_TRUE(sameRect(driver.draws.back().r, kScreen));
}

TEST_F(Renderer, SuspendedRequestsAddUpToOneDrawOnResume)
{
    twoTexts();
    epd_suspend(ed);
    EXPECT_TRUE(logged("epd_suspend\n"));
    setText("a", "uno");
    setText("b", "dos");
    epd_draw_full(ed);
    EXPECT_EQ(driver.draws.size(), 1u);
    // Only the full flag is kept: two widget updates and a full request merge into one word, and
    // nothing is marked busy.
    EXPECT_EQ(ed->ed_draw_ctl, EPD_DRAW_FULL);
    epd_resume(ed);
    EXPECT_TRUE(logged("epd_resume\n"));
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_TRUE(driver.draws[1].ctl & EPD_DRAW_FULL);
    epd_resume(ed);  // not suspended: nothing
    EXPECT_EQ(driver.draws.size(), 2u);
    // Each of these calls has to accept a null renderer and return.
    epd_suspend(nullptr);
    epd_resume(nullptr);
    epd_update_start(nullptr, nullptr);
    epd_update_done(nullptr);
    epd_destroy(nullptr);
}

TEST_F(Renderer, StoppedDrawsReachTheDestinationOnly)
{
    twoTexts();
    epd_stop(ed);
    // The count stays at the one draw from the start, yet the destination takes over the new text
    // and no request is left for a later start.
    setText("a", "stopped");
    EXPECT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(labeltest::pgmOf(ed->ed_dst_pm), labeltest::pgmOf(ed->ed_src_pm));
    EXPECT_EQ(ed->ed_draw_ctl, 0u);
}

TEST_F(Renderer, InvertAndNoDraw)
{
    // The new renderer shares the fixture's driver record. The fixture's own renderer is never
    // started here, so every draw and init counted comes from this one.
    epd* n = epd_create(EPD_MODE_INVERT | EPD_MODE_NODRAW, nullptr, &RecordingDriver::ops, &driver, 240, 146);
    ASSERT_NE(n, nullptr);
    epd_start(n);
    // The start initializes the display but leaves out its usual redraw; the explicit full draw
    // below is the first to reach the driver.
    EXPECT_TRUE(driver.draws.empty());
    EXPECT_EQ(driver.inits, 1);
    epd_draw_full(n);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(countColour(n->ed_dst_pm, kScreen, 0), 240 * 146);  // white inverted
    epd_stop(n);
    epd_start(n);
    EXPECT_EQ(driver.inits, 1);  // once
    epd_stop(n);
    epd_destroy(n);
}

TEST_F(Renderer, AFailedDisplayStaysStopped)
{
    // The driver then reports an error from inside its init function, and epd_start has to notice
    // it and leave the renderer stopped.
    driver.failInit = true;
    take();
    epd_start(ed);
    EXPECT_TRUE(logged("test display: no panel"));
    EXPECT_TRUE(logged("display failed to initialize"));
    EXPECT_TRUE(ed->ed_mode & EPD_MODE_STOPPED);
    EXPECT_FALSE(ed->ed_mode & EPD_MODE_INITED);
    // A failed init is tried again at the next start, unlike a successful one, which runs once
    // even across a stop.
    epd_start(ed);
    EXPECT_EQ(driver.inits, 2);
    EXPECT_TRUE(driver.draws.empty());
}

TEST_F(Renderer, ShownGrids)
{
    // The two squares lie apart, at columns 0 to 9 and 20 to 29, so pixels (5, 5) and (25, 5) tell
    // which grid is on the screen. The highest shown number wins.
    ASSERT_EQ(labeltest::loadGridText(ed, 1, "{'r':{'kind':'wRect','value':1,'left':0,'right':9,'top':0,'bottom':9}}"), 0);
    ASSERT_EQ(labeltest::loadGridText(ed, 3, "{'r':{'kind':'wRect','value':0,'left':20,'right':29,'top':0,'bottom':9}}"), 0);
    epd_start(ed);
    take();
    epd_show_grid(ed, 3);
    EXPECT_TRUE(logged("redraw grid 3 (LOST)\n"));
    // Taken after grid 3 is drawn, so that any draw caused by showing grid 1 beneath it would be
    // noticed.
    size_t before = driver.draws.size();
    std::string screen = labeltest::pgmOf(ed->ed_dst_pm);
    EXPECT_EQ(epd_pixmap_get(ed->ed_dst_pm, 25, 5), 0);
    EXPECT_EQ(epd_pixmap_get(ed->ed_dst_pm, 5, 5), 3);

    // Grid 1 under grid 3 changes nothing on the screen.
    epd_show_grid(ed, 1);
    EXPECT_EQ(driver.draws.size(), before);
    EXPECT_EQ(labeltest::pgmOf(ed->ed_dst_pm), screen);
    EXPECT_TRUE(epd_grid_is_top(ed, 3));
    EXPECT_FALSE(epd_grid_is_top(ed, 1));
    // The widgets of grid 1 are left out while grid 3 is drawn.
    epd_widget* r1 = widget("r", 1);
    epd_update_start(ed, r1);
    // The value is kept although nothing is drawn: when grid 3 is hidden below, pixel (5, 5) is 0
    // and not the 1 that was loaded.
    epd_set_widget_value(ed, r1, 0);
    epd_update_done(ed);
    EXPECT_EQ(epd_pixmap_get(ed->ed_dst_pm, 5, 5), 3);

    take();
    epd_hide_grid(ed, 3);
    EXPECT_TRUE(logged("redraw grid 1 (LOCK)\n"));
    EXPECT_EQ(epd_pixmap_get(ed->ed_dst_pm, 5, 5), 0);
    EXPECT_EQ(epd_pixmap_get(ed->ed_dst_pm, 25, 5), 3);
    EXPECT_TRUE(driver.draws.back().ctl & EPD_DRAW_FULL);

    // Hiding the only shown grid sends a white screen.
    take();
    epd_hide_grid(ed, 1);
    EXPECT_TRUE(logged("redraw grid -1 (NONE)\n"));
    EXPECT_TRUE(allWhite(ed->ed_dst_pm));
    EXPECT_TRUE(sameRect(driver.draws.back().r, kScreen));
    // With no grid drawn, no widget draws either.
    epd_update_start(ed, r1);
    epd_set_widget_value(ed, r1, 1);
    epd_update_done(ed);
    EXPECT_TRUE(allWhite(ed->ed_dst_pm));

    before = driver.draws.size();
    // Grid 1 is drawn once here; the repeated call changes nothing and adds no draw.
    epd_show_only_grid(ed, 1);
    epd_show_only_grid(ed, 1);  // already the only one
    EXPECT_EQ(driver.draws.size(), before + 1);
    epd_toggle_grid(ed, 3);
    EXPECT_TRUE(epd_grid_is_top(ed, 3));
    // The first mask names grids to hide and the second grids to show. Bit 3 in the first hides
    // grid 3, which leaves grid 1 on top.
    epd_set_shown_grids(ed, uint64_t(1) << 3, 0);
    EXPECT_TRUE(epd_grid_is_top(ed, 1));
    before = driver.draws.size();
    epd_set_shown_grids(ed, 0, uint64_t(1) << 0);  // below the top: no redraw
    EXPECT_EQ(driver.draws.size(), before);

    // A wipe asked for by the grid.
    ed->ed_g_wipe = uint64_t(1) << 2;
    // An empty document still makes a grid that can be shown. Its number matches bit 2 of the
    // mask, so the driver gets the wipe flag with this draw, and the flag is gone from the control
    // word afterwards.
    ASSERT_EQ(labeltest::loadGridText(ed, 2, "{}"), 0);
    epd_show_grid(ed, 2);
    EXPECT_TRUE(driver.draws.back().ctl & EPD_DRAW_WIPE);
    EXPECT_EQ(ed->ed_draw_ctl & EPD_DRAW_WIPE, 0u);
}

TEST_F(Renderer, DrawArgumentAndWakeHook)
{
    twoTexts();
    // Starts at -1 because 0 is the number of the grid that the hook should report.
    int woken = -1;
    epd_set_grid_wake(
        ed, 0, [](epd*, epd_grid_id grid, void* arg) { *static_cast<int*>(arg) = int(grid); }, &woken);
    // The argument is cut to its field: 0x15 loses its upper bit and becomes 0x5, which stands as
    // 0x500 in the control word. It lasts for one draw.
    epd_set_draw_arg(ed, 0x15);
    EXPECT_EQ(ed->ed_draw_ctl, EPD_DRAW_ARG | (0x5u << EPD_DRAW_ARG_SHIFT));
    epd_redraw(ed);
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(driver.draws.back().ctl & (EPD_DRAW_ARG | EPD_DRAW_ARG_MASK), EPD_DRAW_ARG | 0x500u);
    EXPECT_EQ(ed->ed_draw_ctl, 0u);
}

using RendererDeath = Renderer;

TEST_F(RendererDeath, ProgrammingErrorsStopTheProcess)
{
    // In this style each death check starts the test program anew and runs the test up to its
    // statement there. What a statement changes, such as the driver's answer, stays in that child,
    // so every check begins from the state left by twoTexts().
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    twoTexts();
    EXPECT_DEATH(epd_update_done(ed), "epd: epd_update_done without epd_update_start");
    EXPECT_DEATH(epd_driver_done(ed), "epd: epd_driver_done without a draw");
    EXPECT_DEATH(epd_free_grid(ed, 0), "epd: epd_free_grid on a running renderer");
    EXPECT_DEATH(epd_destroy(ed), "epd: epd_destroy on a running renderer");
    EXPECT_DEATH(
        {
            driver.answer = EINPROGRESS;
            ed->ed_src_pm->pm_changed = 1;
            epd_draw_full(ed);
            epd_stop(ed);
        },
        "epd: epd_stop during a draw");
    // The counter of open brackets is at its largest value; one more would wrap it to 0 and look
    // like no bracket at all.
    EXPECT_DEATH(
        {
            ed->ed_user_busy = UINT32_MAX;
            epd_update_start(ed, nullptr);
        },
        "epd: too many update brackets");
    // Widgets "a" and "b" hold numbers 0 and 1, so "c" would be entered at number 2, which is made
    // to look taken.
    EXPECT_DEATH(
        {
            // A slot already taken by a widget the renderer did not enter there.
            epd_stop(ed);
            ed->ed_wgids[2] = widget("a");
            labeltest::loadGridText(ed, 1, "{'c':{'kind':'wNull'}}");
        },
        "epd: widget number already taken");
    // The slot of "a" is made to point to "b", so freeing "a" finds a different widget under its
    // number. The renderer is stopped first, or the check for a running renderer would end the
    // process with another message.
    EXPECT_DEATH(
        {
            epd_stop(ed);
            epd_widget* a = widget("a");
            ed->ed_wgids[a->ew_wgid] = widget("b");
            epd_free_grid(ed, 0);
        },
        "epd: widget number held by another widget");
}
