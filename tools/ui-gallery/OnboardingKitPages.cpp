/*
 * Builds one page that shows the onboarding controls side by side in fixed states, so a still
 * picture can show them. A single grid collects the blocks from top to bottom, a caption above
 * each sample, and is then wrapped in content, card and backdrop before it goes to the page.
 * States that normally need a user are forced while building: hover by a made-up enter event,
 * running by a click on a button whose task stays suspended. The samples get null or empty
 * handlers where no work is wanted.
 */
#include "OnboardingKitPages.h"

#include "GalleryPages.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/KitFont.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingBackgroundView.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/Separator.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace quiven::gallery {

namespace {

// Names a field in the focus state that all the labelled fields share.
enum class Field { email, password };

// Makes a small label in white at alpha 140 of 255, about 55 percent, for use on the dark card.
// The palette is copied, changed and set back, because a widget's own palette can't be edited in
// place. The label has no parent until the grid gets one.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(kit::font(QuivenFont::regular(11)));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 140));
    label->setPalette(pal);
    return label;
}

// Fills in the three members the footer buttons need here; any others keep their defaults.
OnboardingStepAction action(const char* id, const char* title, bool enabled = true)
{
    OnboardingStepAction a;
    a.id = id;
    a.title = title;
    a.enabled = enabled;
    return a;
}

// Work that has not ended when the gallery draws, so the button shows its running look.
QCoro::Task<void> neverEnding()
{
    // One object serves all calls and lives until the process ends. Nobody sets its name, so the
    // awaited signal does not come and the coroutine stays suspended.
    static QObject* never = new QObject;
    co_await qCoro(never, &QObject::objectNameChanged);
}

// Puts a widget in its hovered look without a pointer. The event is delivered before sendEvent
// returns, so it can live on the stack, and no leave event follows to undo it.
void hover(QWidget* w)
{
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(w, &event);
}

// Stacks the widgets in the given order; the new widget becomes their parent and so their owner.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets)
        layout->addWidget(child);
    return w;
}

}  // namespace

std::unique_ptr<QWidget> onboardingKitPage()
{
    // The grid has no parent widget yet. Whatever is added to it gets its parent when the grid is
    // set on the content widget further down.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    // Each block takes two rows, caption then sample, so row++ is used twice per block and a new
    // block can be inserted without renumbering.
    int row = 0;

    // Titles with links.
    auto* title = new OnboardingTitleText(
        QStringLiteral("Sign in with your cloud account to register this device. Read the Terms and the Privacy "
                       "Policy first."),
        {{QStringLiteral("https://example.org/terms"), QStringLiteral("Terms")},
         {QString(), QStringLiteral("Privacy Policy")}});
    title->setFixedWidth(360);
    grid->addWidget(caption(QStringLiteral("Title text: a link, and an empty link (blue, opens nothing)")), row++, 0);
    grid->addWidget(title, row++, 0);

    // Labelled fields: empty with placeholder, filled, secure, focused.
    auto email = std::make_shared<BoundState<QString>>(QStringLiteral("kim@example.org"));
    auto empty = std::make_shared<BoundState<QString>>();
    auto secret = std::make_shared<BoundState<QString>>(QStringLiteral("password"));
    // Starts without a value, so it names no field as the focused one.
    auto focus = std::make_shared<BoundState<std::optional<Field>>>();
    auto* fields = column({
        new LabeledField<Field>(QStringLiteral("E-mail"), false, TextContentType::emailAddress, empty, Field::email,
                                focus),
        new LabeledField<Field>(QStringLiteral("E-mail"), false, TextContentType::emailAddress, email, Field::email,
                                focus),
        new LabeledField<Field>(QStringLiteral("Password"), true, std::nullopt, secret, Field::password, focus),
    });
    fields->setFixedWidth(360);
    grid->addWidget(caption(QStringLiteral("Labelled fields: placeholder, text, secure")), row++, 0);
    grid->addWidget(fields, row++, 0);

    // The action button: idle, hovered, running.
    auto* idle = new OnboardingButton(QStringLiteral("Sign In"), kit::font(QuivenFont::medium(14)), neverEnding);
    auto* hovered = new OnboardingButton(QStringLiteral("Register"), kit::font(QuivenFont::medium(14)), neverEnding);
    hover(hovered);
    auto* running = new OnboardingButton(QStringLiteral("Enable"), kit::font(QuivenFont::medium(14)), neverEnding);
    // Starts neverEnding, so this button is still running when the page is drawn. The other two
    // hold the same task but are not clicked.
    running->click();
    auto* buttons = column({idle, hovered, running}, 6);
    buttons->setFixedWidth(360);
    grid->addWidget(caption(QStringLiteral("Action button: idle, hovered, running")), row++, 0);
    grid->addWidget(buttons, row++, 0);

    // Footer buttons.
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->addWidget(new TransparentButton(action("back", "Back"), nullptr));
    auto* hoveredSkip = new TransparentButton(action("skip", "Skip"), nullptr);
    hover(hoveredSkip);
    footerRow->addWidget(hoveredSkip);
    // This stretch and the one after the dots share the spare width, which keeps Back and Skip at
    // the left edge and Next and Done at the right.
    footerRow->addStretch();
    footerRow->addWidget(new OnboardingStepsIndicator(4, 1));
    footerRow->addStretch();
    footerRow->addWidget(new BorderedButton(action("next", "Next"), nullptr));
    footerRow->addWidget(new BorderedButton(action("done", "Done", false), nullptr));
    footer->setFixedWidth(360);
    grid->addWidget(caption(QStringLiteral("Footer: Back, Skip hovered, step dots, Next, Done disabled")), row++, 0);
    grid->addWidget(footer, row++, 0);

    // Error rows.
    auto* errors = column({
        new OnboardingErrorRow(QStringLiteral("The password is not correct."), nullptr),
        new OnboardingErrorRow(QStringLiteral("No connection to the cloud."), std::nullopt, true, 0.2, true, [] {}),
        new OnboardingErrorRow(QStringLiteral("No close button here."), std::nullopt, true, 0.2, true, nullptr),
        new OnboardingErrorRow(std::nullopt, nullptr),
    });
    errors->setFixedWidth(360);
    grid->addWidget(caption(QStringLiteral("Error rows: plain, capsule, capsule without close, kept height")), row++, 0);
    grid->addWidget(errors, row++, 0);

    // Separators.
    auto* lines = new QWidget;
    auto* linesRow = new QHBoxLayout(lines);
    linesRow->setContentsMargins(0, 0, 0, 0);
    // The first flag picks horizontal, the second rounded ends.
    auto* horizontal = column({new Separator(true, true), new Separator(true, false)});
    horizontal->setFixedWidth(300);
    linesRow->addWidget(horizontal);
    auto* vertical = new Separator(false, true);
    vertical->setFixedHeight(40);
    linesRow->addWidget(vertical);
    linesRow->addWidget(new Separator(false, false));
    grid->addWidget(caption(QStringLiteral("Separators: horizontal rounded and square, vertical")), row++, 0);
    grid->addWidget(lines, row++, 0);

    // All of it on the step card over the backdrop.
    auto* content = new QWidget;
    // Hands the grid, and with it every caption and sample, to the content widget.
    content->setLayout(grid);
    auto* card = new OnboardingContentBackgroundView(content);
    auto* backdrop = new OnboardingBackgroundView(card);
    // The samples are up to 360 wide, so 440 leaves 80 across for the margins of card and
    // backdrop.
    backdrop->setMinimumSize(440, 880);
    auto* body = new QVBoxLayout;
    body->addWidget(backdrop);
    return pageWidget(QStringLiteral("Onboarding kit"), body);
}

}  // namespace quiven::gallery
