#include "ui/label/EPDGridContainerView.h"

#include "label/service/EPDLayoutService.h"
#include "ui/kit/Animator.h"
#include "ui/label/ElementWidget.h"
#include "ui/label/GridWidget.h"
#include "ui/label/WidgetLayer.h"
#include "ui/label/WidgetProvider.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>

namespace quiven {

namespace {

std::vector<QPointer<EPDGridContainerView>>& liveGridViews()
{
    static auto* views = new std::vector<QPointer<EPDGridContainerView>>;
    return *views;
}

QImage pictureFromPGM(const std::optional<EPDLayoutService::Bytes>& data)
{
    if (!data)
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(data->data()), int(data->size()), "PGM");
}

}  // namespace

EPDGridContainerView::EPDGridContainerView(std::shared_ptr<EPDLayoutService> epdLayoutService,
                                           std::shared_ptr<EPDGrid> grid, const QRect& frame, QWidget* parent)
    : QGraphicsView(parent),
      epdLayoutService_(std::move(epdLayoutService)),
      grid_(std::move(grid)),
      scene_(new QGraphicsScene(this))
{
    setScene(scene_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setInteractive(false);
    // Aligned at the top: the label's upper edge (y = height) on the first row, its lower edge
    // below the last.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label counts y upward from its lower left.
    setTransform(QTransform::fromScale(1, -1));
    setBackgroundBrush(Qt::NoBrush);
    // Movements without a button pressed reach mouseMoveEvent too.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setGeometry(frame);
    scene_->setSceneRect(0, 0, frame.width(), frame.height());
    liveGridViews().emplace_back(this);
    setNeedsLayout();
}

EPDGridContainerView::~EPDGridContainerView()
{
    auto& views = liveGridViews();
    std::erase_if(views, [this](const QPointer<EPDGridContainerView>& v) { return v.isNull() || v.data() == this; });
    // The overlay's layers belong to their widgets, which a running fill may keep, and a fade's
    // picture to its animation, which deletes it when it ends: the scene must delete neither.
    removeSceneItems();
    if (transition_)
        scene_->removeItem(transition_);
}

std::vector<EPDGridContainerView*> EPDGridContainerView::instances()
{
    auto& views = liveGridViews();
    std::erase_if(views, [](const QPointer<EPDGridContainerView>& v) { return v.isNull(); });
    std::vector<EPDGridContainerView*> out;
    out.reserve(views.size());
    for (const auto& v : views)
        out.push_back(v.data());
    return out;
}

void EPDGridContainerView::update(std::shared_ptr<EPDGrid> grid)
{
    grid_ = std::move(grid);
    setNeedsLayout();
}

void EPDGridContainerView::setNeedsLayout()
{
    // Marks coalesce into one pass on a later turn of the event loop.
    if (layoutQueued_)
        return;
    layoutQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { layoutPass(); }, Qt::QueuedConnection);
}

void EPDGridContainerView::layoutPass()
{
    layoutQueued_ = false;
    reloadWidgets();
}

void EPDGridContainerView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    scene_->setSceneRect(0, 0, width(), height());
    // Showing the view resizes it to the size it already had: no new tree for that.
    if (!rootGridWidget_ || rootGridWidget_->frame().size() != QSizeF(size()))
        setNeedsLayout();
}

void EPDGridContainerView::reloadWidgets()
{
    if (!grid_)
        return;
    auto provider = std::make_shared<WidgetProvider>();
    auto root = std::make_shared<GridWidget>(this, epdLayoutService_, grid_->gridID, provider);
    root->setFrame(QRectF(0, 0, width(), height()));
    std::optional<EPDLayoutService::Bytes> picture;
    if (epdLayoutService_)
        picture = epdLayoutService_->redraw(grid_->gridID);
    // Data that is no picture leaves the layer empty; the overlay is built all the same.
    root->layer()->setContents(pictureFromPGM(picture));
    startTransition();
    removeSceneItems();
    scene_->addItem(root->layer());
    rootGridWidget_ = root;
    ++reloadCount_;
    if (grid_->widgets)
        root->loadWidgets(*grid_->widgets);
}

void EPDGridContainerView::startTransition()
{
    // What the view shows until now fades out over the new tree ("gridTransition"); a fade
    // still running gives way to the new one (its picture goes when its animation ends).
    if (transition_) {
        scene_->removeItem(transition_);
        transition_ = nullptr;
    }
    if (!rootGridWidget_)
        return;
    QImage before(size(), QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::transparent);
    {
        QPainter painter(&before);
        render(&painter, QRectF(), rect());
    }
    auto* fading = new WidgetLayer;
    fading->setName(QStringLiteral("gridTransition"));
    fading->setFrame(QRectF(0, 0, width(), height()));
    // The grab has its rows downward, like any picture: drawn upright as contents are.
    fading->setContents(before);
    fading->setZValue(1);
    scene_->addItem(fading);
    transition_ = fading;
    QPointer<WidgetLayer> target(fading);
    QPointer<EPDGridContainerView> self(this);
    Animator::shared().animate(
        std::nullopt, MediaTimingFunction::linear, true,
        [&] { Animator::shared().setPropertyAnimated(fading, "opacity", 0.0); },
        [self, target] {
            if (self && self->transition_ == target.data())
                self->transition_ = nullptr;
            delete target.data();
        });
}

void EPDGridContainerView::removeSceneItems()
{
    // The overlay's layers are their widgets' own: taken out of the scene, not deleted.
    const auto items = scene_->items();
    for (QGraphicsItem* item : items)
        if (!item->parentItem() && item != transition_)
            scene_->removeItem(item);
}

void EPDGridContainerView::widgetDidChange()
{
    if (grid_)
        grid_->widgets = exportedWidgets().value_or(EPDJSONValue::null());
    setNeedsLayout();
    if (onWidgetChanged)
        onWidgetChanged();
}

void EPDGridContainerView::redrawGrid()
{
    if (!rootGridWidget_ || !grid_ || !epdLayoutService_)
        return;
    // The picture goes into the tree shown now; the overlay stays as it is.
    const auto root = rootGridWidget_;
    root->layer()->setContents(pictureFromPGM(epdLayoutService_->redraw(grid_->gridID)));
}

void EPDGridContainerView::setWidgetText(const std::string& text, const std::string& name)
{
    if (!rootGridWidget_)
        return;
    for (const auto& child : rootGridWidget_->children()) {
        auto* element = dynamic_cast<ElementWidget*>(child.get());
        if (!element || element->name() != name || !element->epdElement().dictionaryValue())
            continue;
        EPDJSONValue changed = element->epdElement();
        (*changed.dictionaryValue())["text"] = EPDJSONValue::string(text);
        element->setEpdElement(std::move(changed));
    }
}

void EPDGridContainerView::setWidgetText(const std::string& text, const std::string& name,
                                         const std::vector<EPDGridID>& gridIDs)
{
    for (EPDGridContainerView* view : instances()) {
        if (!view->grid_ || std::find(gridIDs.begin(), gridIDs.end(), view->grid_->gridID) == gridIDs.end())
            continue;
        view->setWidgetText(text, name);
        view->redrawGrid();
    }
}

std::optional<EPDJSONValue> EPDGridContainerView::exportedWidgets() const
{
    if (!rootGridWidget_)
        return std::nullopt;
    EPDJSONValue::Dictionary members;
    if (grid_ && grid_->widgets)
        if (const auto* known = grid_->widgets->dictionaryValue())
            members = *known;
    for (const auto& child : rootGridWidget_->children())
        if (auto* element = dynamic_cast<const ElementWidget*>(child.get()))
            members[element->name()] = element->epdElement();
    return EPDJSONValue::dictionary(std::move(members));
}

void EPDGridContainerView::exportWidgets()
{
    auto exported = exportedWidgets();
    if (exported && onExportWidgets)
        onExportWidgets(*exported);
}

QPointF EPDGridContainerView::labelPoint(QPointF viewPoint) const
{
    return viewportTransform().inverted().map(viewPoint);
}

void EPDGridContainerView::mouseMoveEvent(QMouseEvent* event)
{
    // Only the pointer's own movements; a drag (which may also leave the view) is not one.
    if (event->buttons() != Qt::NoButton)
        return;
    if (rootGridWidget_)
        rootGridWidget_->mouseMoved(labelPoint(event->position()));
}

void EPDGridContainerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The click may open an editor that replaces nothing; the tree is held while it runs.
    if (auto root = rootGridWidget_)
        root->mouseDown(labelPoint(event->position()));
}

void EPDGridContainerView::mouseReleaseEvent(QMouseEvent*) {}

void EPDGridContainerView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace quiven
