// The pieces the account pages (sign-in, registration, confirmation e-mail) are built from: the
// title font of their main button, the cloud logo, the registration title that links to the
// cloud portal, the blue link buttons and their plain white text. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>

class QLabel;
class QPushButton;
class QWidget;

namespace quiven {

class OnboardingTitleText;

// The platform's headline font: the title of each account page's main button.
QFont accountButtonFont();

namespace account_page {

// The image "cloud_logo", 88 by 88 points.
QLabel* makeCloudLogo(QWidget* parent);
// The registration title, its words "quiven Cloud" a link to the address.
OnboardingTitleText* makeRegistrationTitle(const QString& portalLink, QWidget* parent);
// A borderless button whose label is the text in the system blue; the object name is its id.
QPushButton* makeLinkButton(const QString& text, const char* objectName, QWidget* parent);
// A plain white label.
QLabel* makeText(const QString& text, QWidget* parent);
// The row, centred in the full width, of a plain text and a link after it, 4 points apart.
QWidget* makeLinkRow(QLabel* text, QPushButton* link, QWidget* parent);
// A column at most 320 points wide, centred in the page's width; its layout is a vertical one.
QWidget* makeColumn(int spacing, QWidget* parent);

}  // namespace account_page

}  // namespace quiven
