/*
 * Shows the plans for a device as a column of radio options and keeps the options and the chosen
 * one in step with the model. A click on a radio button or its texts goes through the button group
 * to the model's selection, and the group is then set from what the model holds. Changes of the
 * manager come in by evaluate(), which rebuilds the options when the listed plans or their enabled
 * flags differ from those on screen. The first showing chooses the default plan and publishes the
 * footer's actions. The button ids are the plans' numbers, which ties the group, the model and the
 * lookups together.
 */
#include "ui/onboarding/OnboardingSetupDeviceView.h"

#include "onboarding/OnboardingManager.h"
#include "ui/kit/KitFont.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/OnboardingScrollColumn.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>

#include <utility>

namespace quiven {

namespace {

// One option: the radio button beside the plan's two texts; a click on the texts chooses it too.
class PlanOption : public QWidget {
public:
    PlanOption(const SetupPlanModel::Row& row, QButtonGroup* group, QWidget* parent) : QWidget(parent)
    {
        // The row and its radio button carry the same object name, so a search by name has to give
        // the type as well.
        setObjectName(QString::fromUtf8(rawValue(row.plan)));
        auto* layout = new QHBoxLayout(this);
        // The gap between options is this bottom margin, since the picker's own layout has a
        // spacing of 0.
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(8);
        radio_ = new QRadioButton(this);
        radio_->setObjectName(objectName());
        radio_->setEnabled(row.enabled);
        radio_->setAccessibleName(QString::fromStdString(row.title));
        // The plan's number is the button's id. The click handler casts it back to a plan, and
        // option() and followSelection() look buttons up by it, so two rows of one plan could not
        // be told apart.
        group->addButton(radio_, int(row.plan));
        layout->addWidget(radio_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = label(QString::fromStdString(row.title), kit::TextStyle::headline, row.enabled);
        auto* subtitle = label(QString::fromStdString(row.subtitle), kit::TextStyle::subheadline, row.enabled);
        subtitle->setWordWrap(true);
        // Its height follows its width, never its narrowest wrap.
        subtitle->setMinimumHeight(subtitle->fontMetrics().height());
        // A fresh policy does not have the height-for-width flag, and setting it on the label
        // replaces the one that word wrap gave it. Without the flag here the layout would not ask
        // for the height at the actual width.
        QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
        wraps.setHeightForWidth(true);
        subtitle->setSizePolicy(wraps);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
    }
    QRadioButton* radio() const { return radio_; }

protected:
    // The labels leave mouse events unhandled, so a click on them arrives here, while the radio
    // button handles its own. click() is used rather than setChecked() because the group's
    // idClicked, and with it the model, follows from a click alone. If the click leads to a
    // rebuild, this row is deleted later, so the call to the base class still has a live object.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (radio_->isEnabled() && event->button() == Qt::LeftButton)
            radio_->click();
        QWidget::mouseReleaseEvent(event);
    }

private:
    QLabel* label(const QString& text, kit::TextStyle style, bool enabled)
    {
        auto* l = new QLabel(text, this);
        l->setFont(kit::font(style));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setStyleSheet(enabled ? "color: white; background: transparent;"
                                 : "color: rgba(255,255,255,0.35); background: transparent;");
        return l;
    }
    QRadioButton* radio_;
};

}  // namespace

// Builds the title and an empty picker, then lets evaluate() fill them; that call has to come last
// because it uses the title, the picker's layout and the group.
OnboardingSetupDeviceView::OnboardingSetupDeviceView(std::weak_ptr<OnboardingManager> manager,
                                                     OnboardingPages::Finish finish, QWidget* parent)
    : QWidget(parent), manager_(manager), finish_(std::move(finish)), model_(manager)
{
    setObjectName("onboardingSetupDevice");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    // The title and the plans scroll within the card when the window (capped by the presenting
    // window or the screen) is shorter than the page, rather than squeeze the plans' texts.
    auto* upper = new QWidget;
    upper->setObjectName("onboardingSetupDeviceContent");
    auto* column = new QVBoxLayout(upper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    title_ = new OnboardingTitleText(QString::fromStdString(model_.title()), std::vector<OnboardingTitleText::LinkTarget>{},
                                     upper);
    // The title's policy is copied and just the flag is added, so its other settings stay. The
    // minimum of one text line below lets the height come from the width.
    QSizePolicy titlePolicy = title_->sizePolicy();
    titlePolicy.setHeightForWidth(true);
    title_->setSizePolicy(titlePolicy);
    title_->setMinimumHeight(title_->fontMetrics().height());
    column->addWidget(title_);
    column->addStretch(1);
    picker_ = new QWidget(upper);
    picker_->setObjectName("onboardingPlanPicker");
    picker_->setAccessibleName(QString::fromStdString(SetupPlanModel::pickerTitle()));
    // The stretches beside the picker take what is left once it reaches this width: in a row 400
    // wide it gets 320, with 40 on either side.
    picker_->setMaximumWidth(320);
    pickerLayout_ = new QVBoxLayout(picker_);
    pickerLayout_->setContentsMargins(0, 0, 0, 0);
    pickerLayout_->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.select(static_cast<SetupPlan>(id));
        followSelection();
    });
    // Centred by stretches, not by an alignment: an aligned item gets its preferred height, and
    // the wrapped descriptions need the height their width gives them.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(picker_, 1);
    row->addStretch(0);
    column->addLayout(row);
    column->addStretch(1);
    // The scroll area becomes the owner of the content, which is why that was created without a
    // parent.
    page->addWidget(new OnboardingScrollColumn(upper, this), 1);
    // With the manager already gone there is nothing to watch, and the page just shows what the
    // model gives it now.
    if (auto owner = manager_.lock())
        new OnboardingManagerWatcher(owner, [this] { evaluate(); }, this);
    evaluate();
}

// The casts hold because PlanOption is what fills the group, and it adds nothing but radio
// buttons.
std::vector<QRadioButton*> OnboardingSetupDeviceView::options() const
{
    std::vector<QRadioButton*> out;
    for (QAbstractButton* b : group_->buttons())
        out.push_back(static_cast<QRadioButton*>(b));
    return out;
}

QRadioButton* OnboardingSetupDeviceView::option(SetupPlan plan) const
{
    return static_cast<QRadioButton*>(group_->button(int(plan)));
}

// Qt sends a show event at every showing, so the flag keeps a later one from putting the default
// plan over the user's choice. The default is selected before the footer's actions are updated,
// and they are published last.
void OnboardingSetupDeviceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    model_.selectDefaultPlan();
    model_.updateFooterActions();
    followSelection();
    StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

// The sizes are compared first, so the loop indexes both lists within range. Unchanged rows keep
// their widgets and the keyboard focus; if one of three plans becomes disabled, all three rows are
// built anew. The selection is applied in either case, as new buttons start unchecked.
void OnboardingSetupDeviceView::evaluate()
{
    title_->setTitle(QString::fromStdString(model_.title()));
    const std::vector<SetupPlanModel::Row> rows = model_.rows();
    bool same = rows.size() == shownRows_.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].plan == shownRows_[i].plan && rows[i].enabled == shownRows_[i].enabled;
    if (!same)
        rebuildRows(rows);
    followSelection();
}

void OnboardingSetupDeviceView::rebuildRows(const std::vector<SetupPlanModel::Row>& rows)
{
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    // The old buttons must leave the group now, because they live on until their deferred deletion
    // and the new ones take the same ids.
    for (QAbstractButton* b : group_->buttons())
        group_->removeButton(b);
    while (QLayoutItem* item = pickerLayout_->takeAt(0)) {
        // Deferred, because a rebuild can start inside a click on one of these very rows. The
        // layout item is separate from its widget and can go at once.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const SetupPlanModel::Row& row : rows)
        pickerLayout_->addWidget(new PlanOption(row, group_, picker_));
    shownRows_ = rows;
}

// setChecked() does not emit idClicked, so this does not call back into the model's select(). The
// group is exclusive, so checking one button clears the other. When the selected plan is not
// listed, the buttons stay as they are.
void OnboardingSetupDeviceView::followSelection()
{
    if (QAbstractButton* b = group_->button(int(model_.selected())))
        b->setChecked(true);
}

}  // namespace quiven
