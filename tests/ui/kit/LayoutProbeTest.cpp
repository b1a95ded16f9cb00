// The layout probe's report, which the tests of the real program read: a field's and a button's
// text as shown, and never what a password field holds, only that it is secure and how many
// characters it shows, whatever its echo mode and also when it has the focus; and a window's first
// paint is its first on the screen, not a drawing of one of its widgets made before it was shown.
#include "KitApplication.h"
#include "support/TemporaryFolder.h"
#include "ui/kit/LayoutProbe.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPixmap>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace quiven;

namespace {

constexpr const char* kSecret = "Tidal-Reach-58";

class LayoutProbeReport : public test::KitTest {
protected:
    void TearDown() override
    {
        // The probe lives on the application object: it goes with the test.
        for (QObject* child : qApp->children())
            if (dynamic_cast<kit::LayoutProbe*>(child))
                delete child;
        ::unsetenv("QUIVEN_UI_PROBE");
    }

    // The probe started on `file`, as the program starts it from its environment.
    static void startProbe(const std::string& file)
    {
        ::setenv("QUIVEN_UI_PROBE", file.c_str(), 1);
        kit::LayoutProbe::installFromEnvironment();
        ::unsetenv("QUIVEN_UI_PROBE");
    }

    static QByteArray contents(const std::string& file)
    {
        QFile in(QString::fromStdString(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The report's entry of the named widget, once a report lists it.
    static QJsonObject entry(const QJsonObject& report, const QString& name)
    {
        for (const QJsonValue& window : report["windows"].toArray())
            for (const QJsonValue& widget : window.toObject()["widgets"].toArray())
                if (widget.toObject()["name"].toString() == name)
                    return widget.toObject();
        return {};
    }
};

TEST_F(LayoutProbeReport, APasswordFieldsTextIsNeverWrittenOnlyHowManyCharactersItShows)
{
    const std::string file = test::temporaryFolder("quiven-layout-probe") + "/probe.json";
    QWidget window;
    window.resize(320, 240);
    auto* layout = new QVBoxLayout(&window);
    auto* name = new QLineEdit(QStringLiteral("Harbour Archive"), &window);
    name->setObjectName(QStringLiteral("name"));
    layout->addWidget(name);
    auto* create = new QPushButton(QStringLiteral("Create"), &window);
    create->setObjectName(QStringLiteral("create"));
    layout->addWidget(create);
    struct Case {
        const char* name;
        QLineEdit::EchoMode mode;
        int shown;  // the characters a person sees: a dot for each, or none
    };
    const Case cases[] = {{"password", QLineEdit::Password, 14},
                          {"passwordEchoOnEdit", QLineEdit::PasswordEchoOnEdit, 14},
                          {"noEcho", QLineEdit::NoEcho, 0}};
    QLineEdit* focused = nullptr;
    for (const Case& c : cases) {
        auto* field = new QLineEdit(QString::fromLatin1(kSecret), &window);
        field->setObjectName(QString::fromLatin1(c.name));
        field->setEchoMode(c.mode);
        layout->addWidget(field);
        if (!focused)
            focused = field;
    }
    window.show();
    QApplication::setActiveWindow(&window);
    focused->setFocus();
    startProbe(file);

    QJsonObject report;
    ASSERT_TRUE(test::processEventsUntil([&] {
        report = QJsonDocument::fromJson(contents(file)).object();
        return !entry(report, QStringLiteral("noEcho")).isEmpty() && report["focused"].toObject()["name"] == "password";
    })) << contents(file).toStdString();

    EXPECT_FALSE(contents(file).contains(kSecret)) << contents(file).toStdString();
    EXPECT_EQ(entry(report, QStringLiteral("name"))["text"].toString(), QStringLiteral("Harbour Archive"));
    EXPECT_FALSE(entry(report, QStringLiteral("name")).contains("secure"));
    EXPECT_EQ(entry(report, QStringLiteral("create"))["text"].toString(), QStringLiteral("Create"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject field = entry(report, QString::fromLatin1(c.name));
        EXPECT_TRUE(field["secure"].toBool());
        EXPECT_EQ(field["text"].toString(), QString());
        EXPECT_EQ(field["shown"].toInt(-1), c.shown);
    }
    const QJsonObject inFocus = report["focused"].toObject();
    EXPECT_TRUE(inFocus["secure"].toBool());
    EXPECT_EQ(inFocus["text"].toString(), QString());
    EXPECT_EQ(inFocus["shown"].toInt(-1), 14);
}

TEST_F(LayoutProbeReport, AWindowsFirstPaintIsItsFirstOnTheScreen)
{
    const std::string file = test::temporaryFolder("quiven-layout-probe") + "/probe.json";
    startProbe(file);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Launch"));
    window.resize(320, 240);
    auto* button = new QPushButton(QStringLiteral("Send Feedback"), &window);
    button->adjustSize();
    // Before the window is shown, a widget of it is drawn into a picture, as a check of whether
    // its text fits draws it: that is no paint anyone saw.
    QPixmap picture(button->size());
    button->render(&picture);
    const qint64 drawn = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(test::processEventsUntil([&] { return QDateTime::currentMSecsSinceEpoch() > drawn; }));
    const qint64 shown = QDateTime::currentMSecsSinceEpoch();
    window.show();

    QJsonObject painted;
    ASSERT_TRUE(test::processEventsUntil([&] {
        for (const QJsonValue& entry : QJsonDocument::fromJson(contents(file)).object()["windows"].toArray())
            if (entry.toObject()["title"] == "Launch" && entry.toObject().contains("firstPaint"))
                painted = entry.toObject();
        return !painted.isEmpty();
    })) << contents(file).toStdString();
    EXPECT_GE(qint64(painted["firstPaint"].toDouble()), shown);
}

}  // namespace
