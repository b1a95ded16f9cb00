// The pieces the account pages (sign-in, registration, confirmation e-mail) are built from: the
// title font of their main button, the cloud logo, the registration title that links to the
// cloud portal, the blue link buttons and their plain white text. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>

#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QWidget;

namespace quiven {

class OnboardingErrorRow;
class OnboardingManager;
class OnboardingTitleText;

// The platform's headline font: the title of each account page's main button.
QFont accountButtonFont();

namespace account_page {

// The image "cloud_logo", 88 by 88 points.
QLabel* makeCloudLogo(QWidget* parent);
// The registration title, its words "quiven Cloud" a link to the address.
OnboardingTitleText* makeRegistrationTitle(const QString& portalLink, QWidget* parent);
// The title text's least height follows its lines at its width, so that a page short of room
// gives up its gaps before it cuts the text.
void keepLines(OnboardingTitleText* text);
// A gap of that height that gives way when the page is short of room.
QSpacerItem* makeGap(int height);
// A borderless button whose label is the text in the system blue; the object name is its id.
QPushButton* makeLinkButton(const QString& text, const char* objectName, QWidget* parent);
// A plain white label.
QLabel* makeText(const QString& text, QWidget* parent);
// The row, centred in the full width, of a plain text and a link after it, 4 points apart.
QWidget* makeLinkRow(QLabel* text, QPushButton* link, QWidget* parent);
// A column at most 320 points wide, as wide as it may be; its layout is a vertical one.
QWidget* makeColumn(int spacing, QWidget* parent);
// The column centred in the full width by stretches (an aligned item would get its preferred
// height, not its height for its width, and a wrapped line would be cut).
QHBoxLayout* centred(QWidget* column);
// Shows the message on the error line; when it changes, the window fits itself to the page again
// (a message may take more lines than the line the row keeps).
void showMessage(OnboardingErrorRow* row, const std::optional<std::string>& message,
                 const std::weak_ptr<OnboardingManager>& manager);

}  // namespace account_page

}  // namespace quiven
