// The pictures of the main window against the stand-in's default scenario with both devices:
// each tab, and the Firmware Recovery sheet.
#include "ShellFixture.h"

#include "ui/dialogs/views/DFUModeController.h"
#include "support/LayoutFaults.h"

namespace shell_test {

namespace {

class Pictures : public ShellFixture {
protected:
    // Pending events run first so that the layout check and the grab see the settled window. The
    // asserts end this helper, not the test that calls it, so later tabs are still saved after one
    // fails.
    void save(const char* name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkLayout(*window(), name);
        const QImage image = picture();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QString::fromStdString((shots() / (std::string(name) + ".png")).string())));
    }
};

class RecoveryPicture : public ShellFixture {
protected:
    // The second device starts in slot 0, which brings up the recovery sheet that the test below
    // waits for.
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) { s["devices"][1]["slot"] = 0; });
    }
};

}  // namespace

TEST_F(Pictures, EveryTab)
{
    openWindow();
    save("main-usage");
    controller->selectTab(1);
    // Selecting a tab can start an animated resize; it is put at its end so the picture has the
    // final size.
    finishResize();
    save("main-status");
    controller->selectTab(2);
    save("main-label");
    controller->showSettings();
    save("main-settings");
}

TEST_F(RecoveryPicture, TheRecoverySheet)
{
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return !dfuControllers(window()).empty(); }));
    QCoreApplication::processEvents();
    quiven::test::checkLayout(*window(), "recovery-sheet");
    const QImage image = picture();
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / "recovery-sheet.png").string())));
}

}  // namespace shell_test
