// The grid editor's tests: offscreen widgets on the kit's application, a real layout service
// whose renderer holds the committed fonts and the built-in declarations, grids given as JSON
// text and rendered into it, and the shared animator without durations (the grid's fade then
// ends on the next turn of the event loop).
#pragma once

#include "label/service/EPDGrid.h"
#include "label/service/EPDLayoutService.h"
#include "label/service/WidgetInfoTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "support/ProcessEventsUntil.h"
#include "ui/kit/Animator.h"
#include "ui/kit/KitApplication.h"
#include "ui/label/ElementWidget.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/GridWidget.h"
#include "ui/label/WidgetProvider.h"

#include <QtCore/QParallelAnimationGroup>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gridtest {

using namespace quiven;

// An element widget that notes each editor it is asked to open.
class RecordingElement : public ElementWidget {
public:
    RecordingElement(std::string name, Widget& parent, std::shared_ptr<WidgetProvider> provider,
                     std::vector<std::string>* menus)
        : ElementWidget(std::move(name), EPDJSONValue::dictionary({{"kind", EPDJSONValue::string("wText")}}),
                        EPDWidgetKind::wText, parent, std::move(provider)),
          menus_(menus)
    {
    }
    void showMenu(QPointF) override { menus_->push_back(name()); }

private:
    std::vector<std::string>* menus_;
};

class GridEditorTest : public test::KitTest {
protected:
    void SetUp() override
    {
        Animator::shared().setDefaultDuration(0);
        service = EPDLayoutService::create();
        drainMain();  // the fonts
        service->loadBundleDeclarations();
        service->loadPropValues();
    }
    void TearDown() override
    {
        views.clear();
        drainMain();
        for (auto* group : Animator::shared().findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly))
            if (group->state() == QAbstractAnimation::Running)
                group->setCurrentTime(group->totalDuration());
        drainMain();
        Animator::shared().setDefaultDuration(0.2);
        WidgetInfoTracker::shared().clearWidgetSizes(std::nullopt);
    }

    // Every block queued on the main queue so far has run, and the events they posted.
    static void drainMain()
    {
        auto done = std::make_shared<bool>(false);
        platform::dispatch::Queue::main().async([done] { *done = true; });
        EXPECT_TRUE(test::processEventsUntil([&] { return *done; }));
        QCoreApplication::processEvents();
    }

    // A grid of the state from JSON text, decoded and rendered into the service's renderer.
    std::shared_ptr<EPDGrid> grid(EPDGridID id, const std::string& json)
    {
        auto made = EPDGrid::make("test." + std::to_string(rawValue(id)) + ".json", id);
        made->layout = json;
        auto decoded = decodeEPDJSONValue(json);
        EXPECT_TRUE(decoded.has_value()) << json;
        if (decoded)
            made->widgets = *decoded;
        service->render(*made);
        return made;
    }

    // A root grid widget of the state, 240 x 146, hosted by no view.
    std::shared_ptr<GridWidget> root(EPDGridID id = EPDGridID::busy)
    {
        auto made = std::make_shared<GridWidget>(nullptr, service, id, std::make_shared<WidgetProvider>());
        made->setFrame(QRectF(0, 0, 240, 146));
        return made;
    }

    // The grid widget's element widgets once its fill has ended.
    static bool filled(const GridWidget& grid)
    {
        return test::processEventsUntil([&] { return grid.loadsRunning() == 0; });
    }

    // A view of the grid, shown offscreen away from the pointer.
    EPDGridContainerView& view(std::shared_ptr<EPDGrid> g)
    {
        views.push_back(std::make_unique<EPDGridContainerView>(service, std::move(g), QRect(0, 0, 240, 146)));
        return *views.back();
    }
    // The view has swapped in at least that many trees, the last has filled itself and no other
    // pass is queued.
    static bool settled(const EPDGridContainerView& v, int reloads = 1)
    {
        return test::processEventsUntil([&] {
            return v.reloadCount() >= reloads && !v.needsLayout() && v.rootGridWidget() &&
                   v.rootGridWidget()->loadsRunning() == 0;
        });
    }

    static ElementWidget* element(const GridWidget& grid, const std::string& name)
    {
        for (const auto& child : grid.children())
            if (auto* e = dynamic_cast<ElementWidget*>(child.get()); e && e->name() == name)
                return e;
        return nullptr;
    }

    std::shared_ptr<EPDLayoutService> service;
    std::vector<std::unique_ptr<EPDGridContainerView>> views;
};

}  // namespace gridtest
