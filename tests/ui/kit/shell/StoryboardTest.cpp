/*
 * Checks the names of storyboards and scenes against a fixture, and the making of controllers from
 * registered scenes. The name tests read one section of the fixture and compare it by position
 * with the enumeration, in both directions. The scene tests register one factory in the fixture
 * class and count what it makes and what is destroyed, which shows who has to delete a controller.
 */
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/ViewController.h"
#include "ui/kit/WindowController.h"

#include "../KitApplication.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace quiven;

// The raw values of one enumeration's table in the fixture, in declaration order.
QStringList fixtureRawValues(const QString& enumeration)
{
    QFile file(QStringLiteral(STORYBOARD_NAMES_FIXTURE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QTextStream in(&file);
    // The raw string needs its own delimiter, because the pattern contains a closing bracket
    // followed by a quote, which would end a plain one.
    const QRegularExpression row(QStringLiteral(R"re(^\| `\w+` \| "(\w+)" \|$)re"));
    QStringList raw;
    bool inside = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // A heading switches the section on only when it matches exactly, so the next heading
        // switches it off again.
        if (line.startsWith(QStringLiteral("## ")))
            inside = line == QStringLiteral("## ") + enumeration;
        else if (auto match = row.match(line); inside && match.hasMatch())
            raw << match.captured(1);
    }
    return raw;
}

TEST(Storyboards, EveryNameAndItsRawValueBothWays)
{
    const QStringList raw = fixtureRawValues(QStringLiteral("StoryboardName"));
    ASSERT_EQ(raw.size(), 15);
    for (int i = 0; i < raw.size(); ++i) {
        // The cast relies on the fixture listing the names in the order of the enumeration's
        // values, counted from 0.
        const auto name = static_cast<StoryboardName>(i);
        EXPECT_EQ(rawValue(name), raw[i]);
        EXPECT_EQ(storyboardName(raw[i]), name) << raw[i].toStdString();
    }
    // Only the exact spelling counts: other case, a trailing space and the raw value of a scene
    // give nothing.
    for (const char* other : {"main", "MAIN", "Main ", "", "MainController"})
        EXPECT_EQ(storyboardName(QLatin1String(other)), std::nullopt) << other;
}

TEST(Storyboards, EverySceneAndItsRawValueBothWays)
{
    const QStringList raw = fixtureRawValues(QStringLiteral("SceneIdentifier"));
    ASSERT_EQ(raw.size(), 15);
    for (int i = 0; i < raw.size(); ++i) {
        const auto scene = static_cast<SceneIdentifier>(i);
        EXPECT_EQ(rawValue(scene), raw[i]);
        EXPECT_EQ(sceneIdentifier(raw[i]), scene) << raw[i].toStdString();
    }
    // Here the raw value isn't the constant's name with a capital: it has Window in it, and the
    // shorter form is refused below.
    EXPECT_EQ(rawValue(SceneIdentifier::changePasswordController), QStringLiteral("ChangePasswordWindowController"));
    EXPECT_EQ(rawValue(SceneIdentifier::mainController), QStringLiteral("MainController"));
    for (const char* other : {"ChangePasswordController", "AboutWindowController", "mainController", ""})
        EXPECT_EQ(sceneIdentifier(QLatin1String(other)), std::nullopt) << other;
}

class StoryboardScenes : public test::KitTest {
protected:
    void SetUp() override
    {
        StoryboardManager::registerScene(StoryboardName::main, SceneIdentifier::mainController, [this] {
            auto* controller = new ViewController;
            // The connection captures this, so controllers must be deleted before the fixture
            // goes.
            QObject::connect(controller, &QObject::destroyed, [this] { ++destroyed; });
            ++made;
            return controller;
        });
    }
    // Registration is static and its factory captures this, so it must not outlast the test.
    void TearDown() override { StoryboardManager::unregisterScene(StoryboardName::main, SceneIdentifier::mainController); }

    int made = 0;
    int destroyed = 0;
};

TEST_F(StoryboardScenes, APlainViewControllerSceneGivesNoWindowController)
{
    EXPECT_EQ(StoryboardManager::instantiateWindowController(StoryboardName::main, SceneIdentifier::mainController), nullptr);
    EXPECT_EQ(made, 1);
    // The factory did run. Its controller is of the wrong kind, so it is destroyed and not leaked.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(StoryboardScenes, EachCallMakesANewController)
{
    // The caller owns the result and has to delete it.
    std::unique_ptr<ViewController> first(
        StoryboardManager::instantiateController<ViewController>(StoryboardName::main, SceneIdentifier::mainController));
    std::unique_ptr<ViewController> second(
        StoryboardManager::instantiateController<ViewController>(StoryboardName::main, SceneIdentifier::mainController));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(made, 2);
}

TEST_F(StoryboardScenes, AnotherClassOrAPairWithoutAFactoryGivesNone)
{
    EXPECT_EQ(StoryboardManager::instantiateController<QDialog>(StoryboardName::main, SceneIdentifier::mainController),
              nullptr);
    // The controller was made before its class was found not to fit, then deleted.
    EXPECT_EQ(destroyed, 1);
    // A scene is found by its pair only.
    EXPECT_EQ(StoryboardManager::instantiateController<ViewController>(StoryboardName::usageController,
                                                                       SceneIdentifier::mainController),
              nullptr);
}

}  // namespace
