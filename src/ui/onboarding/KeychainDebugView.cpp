/*
 * Shows a model the view owns as a pane of widgets. A button press goes straight to the model, the
 * model answers through its `onChange` callback, and the view then compares the model's projects
 * and states with the copies it drew last. Rows are never updated in place: a difference replaces
 * the whole set. The content hangs in a clipping widget that asks its layout for no space, so a
 * long list does not push the pane taller. The callback may run only while the widgets and copies
 * it touches exist, which fixes where it is set and cleared.
 */
#include "ui/onboarding/KeychainDebugView.h"

#include "foundation/L10n.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <utility>

namespace quiven {

namespace {

QLabel* colouredLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Project names and error messages are data: left to detect the format itself, a label would
    // draw text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// One state entry: the label, a flexible space and the value, green when present.
QWidget* stateEntry(const QString& title, bool present, QLabel** value, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont caption = kit::font(kit::TextStyle::caption);
    layout->addWidget(colouredLabel(title, caption, kit::textColor(), entry));
    layout->addStretch(1);
    *value = colouredLabel(present ? QStringLiteral("Present") : QStringLiteral("Missing"), caption,
                           present ? kit::systemGreenColor() : kit::systemRedColor(), entry);
    // The entry owns the label as its parent; the caller's pointer is for reading and holds as
    // long as the entry does.
    layout->addWidget(*value);
    return entry;
}

// Holds its one child at the top, at the child's own height for the width: what does not fit
// is cut off at the bottom, never squeezed.
class TopClip : public QWidget {
public:
    TopClip(QWidget* parent) : QWidget(parent) {}
    void setContent(QWidget* content)
    {
        content_ = content;
        content_->setParent(this);
        place();
    }
    // Runs when the content is set, on a resize and on a layout request. In a clip 300 wide and
    // 200 high, content that needs 500 at that width gets the geometry 300 × 500, and its lower
    // 300 pixels fall outside the clip, where Qt does not paint a child.
    void place()
    {
        if (!content_)
            return;
        const int w = width();
        const int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
        content_->setGeometry(0, 0, w, std::max(h, content_->minimumSizeHint().height()));
    }
    // Both hints are zero so that the height of the rows never reaches the layouts above; the clip
    // takes whatever space they have left.
    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent* e) override
    {
        // The clip has no layout, so Qt posts this request to it when the content's size needs
        // change, for example after rows were added or the error line appeared. Without placing
        // again, the content would keep its old height until the next resize.
        if (e->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(e);
    }

private:
    QWidget* content_ = nullptr;
};

}  // namespace

// `state` may be null, which puts one line in place of the two values and leaves their label
// pointers null. It is read during construction and not kept, so the table it points into may
// change afterwards.
KeychainDebugRow::KeychainDebugRow(const ProjectDTO& project, const ProjectSecurityState* state, QWidget* parent)
    : QWidget(parent), projectId_(project.projectId)
{
    setObjectName("keychainDebugRow");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    // The button texts, the id line and "State unavailable" go through the string table with
    // their English text as the key; names, labels and values are shown as they are.
    const QFont caption = kit::font(kit::TextStyle::caption);
    name_ = colouredLabel(QString::fromStdString(project.projectName), kit::font(kit::TextStyle::headline),
                          kit::textColor(), this);
    layout->addWidget(name_);
    id_ = colouredLabel(QString::fromStdString(L10n::text("Project ID: %@", "Project ID: %@", "", {project.projectId})),
                        caption, kit::secondaryLabelColor(), this);
    // Lets the id be selected with the mouse and copied.
    id_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(id_);
    if (!state) {
        unavailable_ = colouredLabel(QString::fromStdString(L10n::text("State unavailable", "State unavailable", "")), caption,
                                     kit::secondaryLabelColor(), this);
        layout->addWidget(unavailable_);
    } else {
        auto* states = new QHBoxLayout;
        states->setContentsMargins(0, 0, 0, 0);
        states->setSpacing(12);
        states->addWidget(stateEntry(QStringLiteral("Kelvora"), state->hasKelvora, &kelvora_, this), 1);
        states->addWidget(stateEntry(QStringLiteral("Key Pair"), state->hasKeyPair, &keyPair_, this), 1);
        layout->addLayout(states);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    delete_ = new QPushButton(QString::fromStdString(L10n::text("Delete", "Delete", "")), this);
    delete_->setObjectName("keychainDebugDelete");
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    dump_ = new QPushButton(QString::fromStdString(L10n::text("Dump", "Dump", "")), this);
    dump_->setObjectName("keychainDebugDump");
    buttons->addWidget(dump_);
    layout->addLayout(buttons);
}

KeychainDebugView::KeychainDebugView(std::shared_ptr<UserAccountManager> userAccountManager, QWidget* parent)
    : QWidget(parent), model_(std::move(userAccountManager))
{
    setObjectName("keychainDebugView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* section = new QFrame(this);
    section->setObjectName("keychainDebugSection");
    // The selector names this one frame; a rule without it would also give the labels and buttons
    // inside a border and background.
    section->setStyleSheet(QStringLiteral("#keychainDebugSection { background: rgba(255, 255, 255, 13);"
                                          " border: 1px solid rgba(255, 255, 255, 26); border-radius: 6px; }"));
    outer->addWidget(section);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(12, 12, 12, 12);
    sectionLayout->setSpacing(0);
    auto* clip = new TopClip(section);
    sectionLayout->addWidget(clip);

    // Made without a parent: setContent() hands it to the clip, which owns it from then on.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->setContentsMargins(0, 0, 0, 0);
    refresh_ = new QPushButton(QString::fromStdString(L10n::text("Refresh project states", "Refresh project states", "")), content);
    refresh_->setObjectName("keychainDebugRefresh");
    refreshRow->addWidget(refresh_);
    refreshRow->addStretch(1);
    layout->addLayout(refreshRow);
    error_ = colouredLabel(QString(), font(), kit::systemRedColor(), content);
    error_->setObjectName("keychainDebugError");
    // Wrapping makes the label's height depend on its width, and through the layout the content's
    // too; this is why the clip asks for the height at its width.
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);
    // Nothing is fetched until the button is pressed, so an empty pane says where its rows come from.
    empty_ = colouredLabel(QString::fromStdString(L10n::text("No projects listed. Refresh project states lists the projects of the signed-in account.",
                                              "No projects listed. Refresh project states lists the projects of the signed-in account.", "")),
                           kit::font(kit::TextStyle::caption), kit::secondaryLabelColor(), content);
    empty_->setObjectName("keychainDebugEmpty");
    empty_->setWordWrap(true);
    layout->addWidget(empty_);
    rowsArea_ = new QWidget(content);
    rowsLayout_ = new QVBoxLayout(rowsArea_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    layout->addWidget(rowsArea_);
    clip->setContent(content);

    connect(refresh_, &QPushButton::clicked, this, [this] { refreshProjectStates(); });
    // Set once the widgets refreshShown() writes to exist. The direct call after it draws the
    // model's starting state, which no change would announce.
    model_.onChange = [this] { refreshShown(); };
    refreshShown();
}

// The model is declared before the shown copies and so destroyed after them; a report arriving in
// between would compare against copies already gone.
KeychainDebugView::~KeychainDebugView() { model_.onChange = nullptr; }

void KeychainDebugView::refreshShown()
{
    const std::optional<std::string>& error = model_.debugError();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());
    // A change of the error alone leaves the rows standing, so their widgets, and a text selection
    // in an id, survive it.
    if (model_.debugProjects() != shownProjects_ || model_.debugStates() != shownStates_)
        rebuildRows();
    // Comes after the rebuild, when the copies match the model again.
    empty_->setVisible(shownProjects_.empty());
}

void KeychainDebugView::rebuildRows()
{
    shownProjects_ = model_.debugProjects();
    shownStates_ = model_.debugStates();
    // The old rows go once their events are done: a refresh may end inside a row's click.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // Taking the item out of the layout leaves the row a visible child of the area, so it is
        // hidden at once; otherwise it would lie among the new rows until its deletion.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() passes the item to the caller, and deleting it does not delete the widget it
        // held.
        delete item;
    }
    for (const ProjectDTO& project : shownProjects_) {
        auto it = shownStates_.find(project.projectId);
        auto* row = new KeychainDebugRow(project, it == shownStates_.end() ? nullptr : &it->second, rowsArea_);
        // The project is captured by value: the loop variable refers into `shownProjects_`, which
        // the next rebuild overwrites, possibly while this very click is being handled.
        connect(row->deleteButton(), &QPushButton::clicked, this, [this, project] { deleteKeychainData(project); });
        connect(row->dumpButton(), &QPushButton::clicked, this, [this, project] { dumpKeychainData(project); });
        rowsLayout_->addWidget(row);
    }
}

// Goes through the layout, not the area's children, because replaced rows stay children until
// their deferred deletion.
std::vector<KeychainDebugRow*> KeychainDebugView::rows() const
{
    std::vector<KeychainDebugRow*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* row = dynamic_cast<KeychainDebugRow*>(rowsLayout_->itemAt(i)->widget()))
            out.push_back(row);
    return out;
}

}  // namespace quiven
