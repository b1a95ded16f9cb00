/*
 * Shows the onboarding page on which the user names the device and, depending on the chosen setup
 * plan, sets a password or picks a project. The state is held by model_: edits travel from the
 * fields through shared bound values into the model, and its onChange runs refresh(), which brings
 * the widgets in line with it. The constructor lays out what the plans have in common, while
 * buildForm() replaces the form's rows when the plan changes and refreshManaged() then shows the
 * rows that suit the project list. Changes are animated only while the view is visible.
 */
#include "ui/onboarding/OnboardingConfigureDeviceView.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingFade.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/OnboardingScrollColumn.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"
#include "ui/onboarding/URLRectangleImage.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <utility>

namespace quiven {

namespace {

// The requirement sentence as rich text, its phrases coloured.
QString requirementsHtml(const ConfigureDeviceModel::RequirementsText& t)
{
    QString out;
    // Byte offset of the first part not yet written. With the sentence "Use 8 characters and a
    // digit" and a phrase at 4 of length 12, the loop writes "Use " plain, then "8 characters"
    // coloured, and this becomes 16; the call after the loop writes " and a digit".
    size_t at = 0;
    auto plain = [&](size_t from, size_t to) {
        out += QString::fromStdString(t.sentence.substr(from, to - from)).toHtmlEscaped();
    };
    // Phrases are expected in order of their start and within the sentence: an end past the
    // sentence would make the last substr() throw. Offsets count UTF-8 bytes and must fall between
    // characters, as the pieces are converted separately.
    for (const auto& p : t.phrases) {
        if (p.start < at)
            continue;  // overlapping phrases keep the first colour
        plain(at, p.start);
        const QColor colour = p.met ? kit::systemGreenColor() : kit::systemRedColor();
        // Both values go into one arg() call, which fills the places in a single pass, so a "%1"
        // within the phrase itself stays as text.
        out += QStringLiteral("<span style=\"color:%1\">%2</span>")
                   .arg(colour.name(), QString::fromStdString(t.sentence.substr(p.start, p.length)).toHtmlEscaped());
        at = p.start + p.length;
    }
    plain(at, t.sentence.size());
    return out;
}

}  // namespace

// Builds the fixed frame, connects it to the model and ends with a first refresh(), which creates
// the rows for the current plan. The bound values belong to the view rather than to the fields, so
// typed text is still held when buildForm() replaces the fields.
OnboardingConfigureDeviceView::OnboardingConfigureDeviceView(std::weak_ptr<OnboardingManager> manager,
                                                             OnboardingPages::Finish finish, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      model_(manager, std::move(finish)),
      focus_(std::make_shared<BoundState<std::optional<Field>>>()),
      deviceName_(std::make_shared<BoundState<QString>>()),
      password_(std::make_shared<BoundState<QString>>()),
      verify_(std::make_shared<BoundState<QString>>()),
      projectName_(std::make_shared<BoundState<QString>>())
{
    setObjectName("onboardingConfigureDevice");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    page->setSpacing(0);
    loading_ = new OnboardingLoadingView(manager, std::nullopt, this);
    page->addWidget(loading_, 1);
    // Takes turns with loading_ in the same space: both stretch, and showLoading() keeps one of
    // them hidden.
    content_ = new QWidget(this);
    // The title and the form scroll within the card when the window (capped by the presenting
    // window or the screen) is shorter than the page, rather than squeeze the password rules.
    auto* inner = new QWidget;
    inner->setObjectName("onboardingConfigureContent");
    auto* content = new QVBoxLayout(inner);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    title_ = new OnboardingTitleText(QString(), std::vector<OnboardingTitleText::LinkTarget>{}, inner);
    // The title's height depends on how its text wraps, so the policy tells the layout to ask for
    // a height for the width it gives.
    QSizePolicy titlePolicy = title_->sizePolicy();
    titlePolicy.setHeightForWidth(true);
    title_->setSizePolicy(titlePolicy);
    content->addWidget(title_);
    auto* area = new QWidget(inner);
    area->setObjectName("onboardingConfigureFormArea");
    area->setMaximumWidth(320);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(8);
    form_ = new QWidget(area);
    formLayout_ = new QVBoxLayout(form_);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    formLayout_->setSpacing(6);
    // Equal stretches centre the form in the height left over, while the error row, added after
    // them, stays at the bottom of the area.
    areaLayout->addStretch(1);
    areaLayout->addWidget(form_);
    areaLayout->addStretch(1);
    error_ = new OnboardingErrorRow(std::nullopt, [this] { model_.setErrorState(std::nullopt); }, area);
    areaLayout->addWidget(error_);
    // Centred by stretches: an aligned item would get its preferred height, not its height for
    // its width.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(area, 1);
    row->addStretch(0);
    content->addLayout(row, 1);
    auto* scrolling = new QVBoxLayout(content_);
    scrolling->setContentsMargins(0, 0, 0, 0);
    scrolling->addWidget(new OnboardingScrollColumn(inner, content_));
    page->addWidget(content_, 1);

    // The bound texts write the model; the model's focus moves the fields' focus.
    deviceName_->observe([this](const QString& v) { model_.setDeviceName(v.toStdString()); });
    password_->observe([this](const QString& v) { model_.setPasswordField(v.toStdString()); });
    verify_->observe([this](const QString& v) { model_.setVerifPasswordField(v.toStdString()); });
    projectName_->observe([this](const QString& v) { model_.setProjectName(v.toStdString()); });
    focus_->observe([this](const std::optional<Field>& f) { model_.setFocusedField(f); });

    model_.onChange = [this] { refresh(); };
    // The watcher is a child of the view and goes with it. If the manager is already gone, nothing
    // is watched.
    if (auto owner = manager_.lock())
        new OnboardingManagerWatcher(owner, [this] { model_.managerChanged(); }, this);
    refresh();
}

// The model is a member and so outlives this body; without its callback, a change reported while
// members and child widgets are torn down cannot call refresh() on a view that is half gone.
OnboardingConfigureDeviceView::~OnboardingConfigureDeviceView() { model_.onChange = nullptr; }

void OnboardingConfigureDeviceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as after the window was hidden, do not report the appearance again. The
    // flag is set before the call because a refresh() run from within it publishes the footer
    // actions only when appeared_ is true.
    if (appeared_)
        return;
    appeared_ = true;
    model_.appeared();
}

// The field is tied to the view's own text and to focus_, so a field made later for the same text
// takes up where the old one stopped. The key doubles as the object name.
LabeledField<OnboardingConfigureDeviceView::Field>* OnboardingConfigureDeviceView::makeField(
    Field id, const char* key, const char* english, bool secure, std::shared_ptr<BoundState<QString>> bound)
{
    std::optional<TextContentType> hint;
    if (secure)
        hint = TextContentType::newPassword;
    auto* f = new LabeledField<Field>(QString::fromStdString(L10n::text(key, english, "")), secure, hint, std::move(bound), id, focus_, form_);
    f->setObjectName(QString::fromLatin1(key));
    return f;
}

// Runs from refresh() when the plan differs from the one the rows were made for. The old rows and
// the state that described them go first; then come the device name and the plan's own rows.
// Without a plan the form stays empty.
void OnboardingConfigureDeviceView::buildForm(std::optional<SetupPlan> plan)
{
    // The space's move would outlive the space; the pictures of leaving rows go with the rows.
    if (nameGapMove_)
        delete nameGapMove_.data();
    for (QWidget* picture : form_->findChildren<QWidget*>("onboardingFadingPicture", Qt::FindDirectChildrenOnly))
        delete picture;
    // An empty value makes the next refreshManaged() place the new rows without animation.
    sectionShownFor_.reset();
    // takeAt() hands the item over, so it is deleted here; for the space below the name that frees
    // nameGap_ itself. The widgets are deleted later because a signal of one of them, still
    // running, could have led to this rebuild.
    while (QLayoutItem* item = formLayout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The other methods read a null pointer as a row the current plan does not have, so none may
    // keep pointing at a removed widget.
    requirements_ = nullptr;
    keychain_ = nullptr;
    nameGap_ = nullptr;
    projectsLoading_ = projectRow_ = nullptr;
    picker_ = nullptr;
    projectRowName_ = nullptr;
    cover_ = nullptr;
    coverFor_.reset();
    // Emptied along with coverFor_, so that a new picker and a new cover are filled rather than
    // taken as up to date.
    pickerIds_.clear();
    builtFor_ = plan;
    if (!plan)
        return;
    formLayout_->addWidget(makeField(Field::deviceName, "ONBOARDING_CONFIGURE_DEVICE_NAME", "Device Name", false, deviceName_));
    if (plan == SetupPlan::quick || plan == SetupPlan::secure) {
        formLayout_->addWidget(makeField(Field::password, "ONBOARDING_FIELD_PASSWORD", "Password", true, password_));
        formLayout_->addWidget(
            makeField(Field::verifyPassword, "ONBOARDING_FIELD_VERIFY_PASSWORD", "Verify Password", true, verify_));
        requirements_ = new QLabel(form_);
        requirements_->setObjectName("onboardingPasswordRequirements");
        requirements_->setTextFormat(Qt::RichText);
        requirements_->setWordWrap(true);
        QFont caption;
        caption.setPointSizeF(11);
        requirements_->setFont(caption);
        requirements_->setContentsMargins(0, 4, 0, 4);
        requirements_->setStyleSheet("color: white; background: transparent;");
        // This fresh policy replaces the label's own and starts without height for width, which
        // the layout needs to give the wrapped sentence room for its lines.
        QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
        wraps.setHeightForWidth(true);
        requirements_->setSizePolicy(wraps);
        formLayout_->addWidget(requirements_);
        keychain_ = new QCheckBox(QString::fromStdString(L10n::text("ONBOARDING_CONFIGURE_SAVE_IN_KEYCHAIN", "Save password in the keyring", "")), form_);
        keychain_->setObjectName("onboardingSaveInKeychain");
        // Set before the signal is connected, so that taking over the model's value is not written
        // back to it as a choice.
        keychain_->setChecked(model_.saveInKeychain());
        keychain_->setStyleSheet("QCheckBox { color: white; background: transparent; }");
        connect(keychain_, &QCheckBox::toggled, this, [this](bool on) { model_.setSaveInKeychain(on); });
        formLayout_->addWidget(keychain_);
    } else if (plan == SetupPlan::managed) {
        // A spacer, not a widget: it takes none of the stack's spacing, so that it can shrink to
        // nothing without a step.
        nameGap_ = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // The layout owns the space from here on; nameGap_ is kept to resize it and read its
        // height.
        formLayout_->addItem(nameGap_);
        projectsLoading_ = new QWidget(form_);
        projectsLoading_->setObjectName("onboardingProjectsLoading");
        auto* loadingRow = new QHBoxLayout(projectsLoading_);
        loadingRow->setContentsMargins(0, 16, 0, 16);
        loadingRow->setSpacing(8);
        loadingRow->addStretch(1);
        auto* spinner = new kit::SpinningProgressIndicator(projectsLoading_);
        spinner->setFixedSize(16, 16);
        spinner->startAnimation();
        loadingRow->addWidget(spinner);
        auto* loadingText = new QLabel(QString::fromStdString(L10n::text("ONBOARDING_CONFIGURE_PROJECTS_LOADING", "Loading Projects...", "")), projectsLoading_);
        loadingText->setFont(kit::font(kit::TextStyle::caption));
        loadingText->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(kit::secondaryLabelColor().name(QColor::HexArgb)));
        loadingRow->addWidget(loadingText);
        loadingRow->addStretch(1);
        formLayout_->addWidget(projectsLoading_);
        auto* nameField =
            makeField(Field::projectName, "ONBOARDING_CONFIGURE_PROJECT_NAME", "Project Name", false, projectName_);
        formLayout_->addWidget(nameField);
        picker_ = new QComboBox(form_);
        picker_->setObjectName("onboardingProjectPicker");
        picker_->setAccessibleName(QString::fromStdString(L10n::text("ONBOARDING_CONFIGURE_PROJECT_PICKER_TITLE", "Project", "")));
        // activated comes from the user's choice and not from setCurrentIndex() or clear(), so
        // refreshManaged() can refill the picker without changing the selected project.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            const QVariant id = picker_->itemData(index);
            if (id.isValid())
                model_.setSelectedProjectId(id.toString().toStdString());
        });
        formLayout_->addWidget(picker_);
        projectRow_ = new QWidget(form_);
        projectRow_->setObjectName("onboardingProjectRow");
        auto* rowLayout = new QHBoxLayout(projectRow_);
        rowLayout->setContentsMargins(0, 6, 0, 6);
        rowLayout->setSpacing(8);
        cover_ = new URLRectangleImage(std::optional<QUrl>(), 64, 64, projectRow_);
        rowLayout->addWidget(cover_);
        projectRowName_ = new QLabel(projectRow_);
        projectRowName_->setFont(kit::font(kit::TextStyle::headline));
        projectRowName_->setStyleSheet("color: white; background: transparent;");
        // The stand-in's name is hidden but keeps its place: the row occupies its space and
        // shows nothing.
        QSizePolicy keepsPlace = projectRowName_->sizePolicy();
        keepsPlace.setRetainSizeWhenHidden(true);
        projectRowName_->setSizePolicy(keepsPlace);
        rowLayout->addWidget(projectRowName_, 1);
        // The row as a whole also keeps its space while hidden, as it is during loading, so the
        // form does not grow by the row's height when the projects arrive.
        QSizePolicy keep = projectRow_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        projectRow_->setSizePolicy(keep);
        formLayout_->addWidget(projectRow_);
    }
}

void OnboardingConfigureDeviceView::keep(QAbstractAnimation* animation)
{
    // A null is left out, so callers can pass on the result of a fade without a check.
    if (animation)
        animations_.append(animation);
}

QList<QAbstractAnimation*> OnboardingConfigureDeviceView::sectionAnimations() { return runningAnimations(animations_); }

void OnboardingConfigureDeviceView::setShown(QWidget* part, bool visible, bool animated)
{
    // isHidden() is the part's own state, not whether it can be seen on screen. A part already as
    // wished is left alone, so repeated refreshes do not start a fade again: hidden and wanted
    // hidden gives true != false and returns, while hidden and wanted shown goes on.
    if (part->isHidden() != visible)
        return;
    if (!animated) {
        part->setVisible(visible);
    } else if (visible) {
        part->show();
        keep(fadeWidget(part, 0.0, 1.0, animationMilliseconds));
    } else {
        keep(fadeOutInPlace(part, animationMilliseconds));
    }
}

// Brings the space below the device name to the given height, at once or over
// animationMilliseconds. It needs the managed form, since nameGap_ is used unchecked.
void OnboardingConfigureDeviceView::moveNameGap(int height, bool animated)
{
    // A move already on its way there goes on: a re-read in between must not make it jump.
    if (nameGapMove_ && nameGapMove_->endValue().toInt() == height)
        return;
    if (nameGapMove_)
        delete nameGapMove_.data();
    // Read from the space itself, not from the last target: if a move from 16 to 0 is turned back
    // at 10, the new one runs from 10 to 16.
    const int from = nameGap_->sizeHint().height();
    auto resize = [this](int h) {
        nameGap_->changeSize(0, h, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A spacer's new size has no effect until the layout is told to measure again.
        formLayout_->invalidate();
    };
    if (!animated || from == height) {
        resize(height);
        return;
    }
    auto* move = new QVariantAnimation(this);
    move->setDuration(animationMilliseconds);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setStartValue(from);
    move->setEndValue(height);
    connect(move, &QVariantAnimation::valueChanged, this, [resize](const QVariant& v) { resize(v.toInt()); });
    nameGapMove_ = move;
    keep(move);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// Chooses the rows of the managed form by the state of the project list. With one loaded project,
// for example, the loading row, name field and picker are hidden, the project row is shown and the
// space below the device name goes to 16.
void OnboardingConfigureDeviceView::refreshManaged()
{
    // The managed rows are made together, so this one pointer stands for the others used below.
    if (!projectRow_)
        return;
    const ConfigureDeviceModel::ManagedSection section = model_.managedSection();
    using Section = ConfigureDeviceModel::ManagedSection;
    const bool loading = section == Section::loading;
    // Only the changes that come with a new loading state or a new choice are animated, and
    // only on screen.
    const std::pair<bool, std::string> shownFor{model_.projects().isLoading, model_.selectedProjectId()};
    // The first pass after a rebuild has nothing to compare with and is not animated. The end of
    // loading changes the first value of the pair and another choice the second; with an unchanged
    // pair the rows are set without a fade.
    const bool animated = sectionShownFor_ && *sectionShownFor_ != shownFor && isVisible();
    sectionShownFor_ = shownFor;
    // 16 below the name with at most one project, none while loading or with several.
    moveNameGap(section == Section::noProject || section == Section::oneProject ? 16 : 0, animated);
    // Asked before the loops below show the row; afterwards isHidden() could no longer tell a row
    // that is just coming from one that stood there.
    const bool rowComes = projectRow_->isHidden() && !loading;
    const std::pair<QWidget*, bool> rows[] = {
        {projectsLoading_, loading},
        {field(Field::projectName), section == Section::noProject},
        {picker_, section == Section::severalProjects},
        {projectRow_, !loading},
    };
    // The rows that go leave first, so that their pictures are taken where they stood.
    for (const auto& [row, shown] : rows)
        if (!shown)
            setShown(row, false, animated);
    for (const auto& [row, shown] : rows)
        if (shown)
            setShown(row, true, animated);
    if (section == Section::severalProjects) {
        const auto items = model_.projects().items;
        std::vector<std::string> ids;
        for (const auto& p : items)
            ids.push_back(p.id);
        // Refilled only when the ids or their order differ, so unrelated refreshes leave the
        // picker's entries alone.
        if (ids != pickerIds_) {
            pickerIds_ = ids;
            picker_->clear();
            picker_->addItem(QString::fromStdString(L10n::text("ONBOARDING_CONFIGURE_PROJECT_PICKER_PROMPT", "Add to a Project", "")),
                             QString::fromLatin1(ConfigureDeviceModel::headerTag));
            // The first entry serves as a prompt: disabled, it can be displayed but not chosen.
            if (auto* list = qobject_cast<QStandardItemModel*>(picker_->model())) {
                QStandardItem* header = list->item(0);
                header->setEnabled(false);
                header->setForeground(QColor(Qt::gray));
            }
            for (const auto& p : items)
                picker_->addItem(QString::fromStdString(p.name), QString::fromStdString(p.id));
        }
        // With projects a and b the prompt is entry 0, a is 1 and b is 2. An id that is not in the
        // list gives -1 and falls back to the prompt.
        const int index = picker_->findData(QString::fromStdString(model_.selectedProjectId()));
        picker_->setCurrentIndex(index < 0 ? 0 : index);
    }
    const auto selected = model_.selectedProject();
    // The prompt's id does not count as a choice, even if the model returns a project for it.
    const bool chosen = selected && model_.selectedProjectId() != ConfigureDeviceModel::headerTag;
    // The two forms of the row fade into each other; the stand-in shows nothing, so only the
    // chosen project's form is seen coming or going. A row that comes as a whole has its fade.
    const bool formChanges = chosen == projectRowName_->isHidden();
    const bool rowOnScreen = animated && !rowComes && !projectRow_->isHidden();
    if (formChanges && rowOnScreen && !chosen) {
        keep(fadeOutInPlace(projectRow_, animationMilliseconds));
        projectRow_->show();
    }
    if (chosen) {
        projectRowName_->show();
        projectRowName_->setText(QString::fromStdString(selected->name));
        cover_->setVisible(selected->coverUri.has_value());
        if (selected->coverUri != coverFor_) {
            coverFor_ = selected->coverUri;
            cover_->setUrlString(selected->coverUri ? std::optional<QString>(QString::fromStdString(*selected->coverUri))
                                                    : std::nullopt);
        }
        // Started once the new name and cover are in place. Going from one chosen project to
        // another leaves formChanges false, so the content is swapped without a fade.
        if (formChanges && rowOnScreen)
            keep(fadeWidget(projectRow_, 0.0, 1.0, animationMilliseconds));
    } else {
        projectRowName_->hide();
        projectRowName_->setText(QString::fromStdString(L10n::text("ONBOARDING_CONFIGURE_PROJECT_PLACEHOLDER_NAME", "Project Name", "")));
        cover_->setVisible(false);
    }
}

void OnboardingConfigureDeviceView::showLoading(bool busy)
{
    // The loading view fades where it takes the place of title and form; they come and go at once.
    const bool animated = busyShown_ && *busyShown_ != busy && isVisible();
    // Empty until the first call, so the first state appears without a fade; after that a repeated
    // state is not animated either.
    busyShown_ = busy;
    // What goes leaves first, so that its picture is taken where it stood.
    if (busy)
        content_->hide();
    setShown(loading_, busy, animated);
    if (!busy)
        content_->show();
}

// Carries the model's state to the widgets. The order matters: the rows must suit the plan before
// texts, project rows and focus are set on them.
void OnboardingConfigureDeviceView::refresh()
{
    // Setting widgets and focus below can write to the model, which may report a change and call
    // this again from inside. Such a nested call returns at once instead of rebuilding rows that
    // the outer pass is still filling.
    if (refreshing_)
        return;
    refreshing_ = true;
    showLoading(model_.isLoading());
    const std::optional<SetupPlan> plan = model_.chosenPlan();
    // The plan is wrapped once more so that having no plan counts as a value: a form not built yet
    // differs from one built for no plan.
    if (builtFor_ != std::optional<std::optional<SetupPlan>>(plan))
        buildForm(plan);
    title_->setTitle(QString::fromStdString(model_.configureTitle()));
    if (requirements_)
        requirements_->setText(requirementsHtml(model_.passwordRequirementsText()));
    if (keychain_ && keychain_->isChecked() != model_.saveInKeychain())
        keychain_->setChecked(model_.saveInKeychain());
    refreshManaged();
    // Setting focus_ can run its observer, which writes to the model; the comparison keeps a focus
    // that came from a field from being sent round again.
    if (focus_->value() != model_.focusedField())
        focus_->set(model_.focusedField());
    error_->setUsesCapsule(plan == SetupPlan::managed);
    const std::optional<std::string> message = model_.errorMessage();
    error_->setMessage(message ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt);
    // The refresh run by the constructor publishes nothing, as appeared_ is still false then.
    if (appeared_)
        StepActionsPublisher::of(this)->stepActions(model_.footerActions());
    refreshing_ = false;
}

// Lists the rows in layout order. The space below the name has no widget and is skipped, as are
// hidden rows; rows replaced by buildForm() have left the layout and do not appear even before
// they are deleted.
std::vector<QWidget*> OnboardingConfigureDeviceView::formRows() const
{
    std::vector<QWidget*> out;
    for (int i = 0; i < formLayout_->count(); ++i)
        if (QWidget* w = formLayout_->itemAt(i)->widget(); w && !w->isHidden())
            out.push_back(w);
    return out;
}

// Finds a field by its id whether it is shown or hidden. The cast passes over labels, the picker
// and other rows, and the result is null when the current plan has no such field.
LabeledField<OnboardingConfigureDeviceView::Field>* OnboardingConfigureDeviceView::field(Field id) const
{
    for (int i = 0; i < formLayout_->count(); ++i)
        if (auto* f = dynamic_cast<LabeledField<Field>*>(formLayout_->itemAt(i)->widget()); f && f->fieldID() == id)
            return f;
    return nullptr;
}

// Judged by the name, not by the row, so it can be true while the row itself is hidden; without
// the managed form it is false.
bool OnboardingConfigureDeviceView::isProjectRowTransparent() const
{
    return projectRow_ && projectRowName_->isHidden();
}

// During a move this is the height reached so far. Zero stands both for a closed space and for a
// form that has none.
int OnboardingConfigureDeviceView::spaceBelowDeviceName() const
{
    return nameGap_ ? nameGap_->sizeHint().height() : 0;
}

}  // namespace quiven
