/*
 * Tests picking files through FilePickerService, mostly with a panel that stands in for the user.
 * The fixture installs a factory for that panel, which leaves its options, its completion and its
 * destruction in a shared record. A test calls pickFiles, looks at the options, then calls done as
 * if the user had answered. The last test removes the factory and works on a real QFileDialog.
 * Where something happens only in the event loop, the tests process events until it has.
 */
#include "ui/kit/FilePickerService.h"

#include "platform/dispatch/Dispatch.h"

#include "../AnsweringOpenPanel.h"
#include "../KitApplication.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

namespace {

using namespace quiven;

using TestPanel = test::AnsweringOpenPanel;

class FilePicker : public test::KitTest {
protected:
    void SetUp() override
    {
        // The lambda reads record when a panel is made, so a test that replaces record before
        // pickFiles gets the next panel's data in the new one.
        FilePickerService::setPanelFactory([this] { return std::make_unique<TestPanel>(record); });
    }
    // The factory is set through a static call and captures this, so it must be gone before the
    // fixture is.
    void TearDown() override { FilePickerService::setPanelFactory({}); }

    std::shared_ptr<TestPanel::Record> record = std::make_shared<TestPanel::Record>();
};

const QUrl kFirmware = QUrl::fromLocalFile(QStringLiteral("/tmp/image.fw"));
const QUrl kPart = QUrl::fromLocalFile(QStringLiteral("/tmp/image.part"));

TEST_F(FilePicker, ThePanelEndingGivesTheChosenFilesOrNoneOnce)
{
    // What the panel reports is in chosen, what the callback must receive in expected. They differ
    // on cancel, where a reported file must still give no list.
    struct Case {
        const char* name;
        bool multiple;
        OpenPanel::Response response;
        QList<QUrl> chosen;
        std::optional<QList<QUrl>> expected;
    };
    const Case cases[] = {
        {"cancel gives no list", false, OpenPanel::Response::cancel, {kFirmware}, std::nullopt},
        {"OK with one file", false, OpenPanel::Response::ok, {kFirmware}, QList<QUrl>{kFirmware}},
        {"OK with several, in the panel's order", true, OpenPanel::Response::ok, {kPart, kFirmware},
         QList<QUrl>{kPart, kFirmware}},
        {"OK without a file gives no list, never an empty one", false, OpenPanel::Response::ok, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record keeps the completion and the destroyed flag of the previous case out of
        // this one.
        record = std::make_shared<TestPanel::Record>();
        int calls = 0;
        // Starts as an empty list, not as nullopt, so that a callback never run can't pass for one
        // that gave no list.
        std::optional<QList<QUrl>> got = QList<QUrl>{};
        FilePickerService::pickFiles(std::nullopt, std::nullopt, {QStringLiteral("fw"), QStringLiteral("part")},
                                     c.multiple, [&](std::optional<QList<QUrl>> urls) {
                                         ++calls;
                                         got = std::move(urls);
                                     });
        ASSERT_TRUE(record->done);
        EXPECT_EQ(calls, 0);  // later, when the panel ends
        record->done(c.response, c.chosen);
        // A second answer must change nothing. No case expects the part file alone, so a late
        // overwrite would show in got as well as in calls.
        record->done(OpenPanel::Response::ok, {kPart});
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(record->options->allowsMultipleSelection, c.multiple);
        // The panel lives until its end has run, and goes afterwards.
        EXPECT_FALSE(record->destroyed);
        // Destruction waits for the event loop, so events have to run before the flag can change.
        EXPECT_TRUE(test::processEventsUntil([&] { return record->destroyed; }));
    }
}

TEST_F(FilePicker, ThePanelGetsTheMessagePromptAndTypesOnlyFilesAndNoNewFolders)
{
    FilePickerService::pickFiles(QStringLiteral("Select a firmware file:"), QStringLiteral("Update"),
                                 {QStringLiteral("fw"), QStringLiteral("part")}, [](std::optional<QList<QUrl>>) {});
    ASSERT_TRUE(record->options);
    // Refers into the current record, so it is used only before record is replaced below.
    const OpenPanel::Options& given = *record->options;
    EXPECT_EQ(given.message, QStringLiteral("Select a firmware file:"));
    EXPECT_EQ(given.prompt, QStringLiteral("Update"));
    EXPECT_EQ(given.allowedContentTypes, (QStringList{QStringLiteral("fw"), QStringLiteral("part")}));
    EXPECT_FALSE(given.allowsMultipleSelection);
    EXPECT_TRUE(given.canChooseFiles);
    EXPECT_FALSE(given.canChooseDirectories);
    EXPECT_FALSE(given.canCreateDirectories);
    // The panel is ended while its record is still at hand, as done is reached through it.
    record->done(OpenPanel::Response::cancel, {});

    record = std::make_shared<TestPanel::Record>();
    FilePickerService::pickFiles(std::nullopt, std::nullopt, {QStringLiteral("png")}, [](std::optional<QList<QUrl>>) {});
    // A missing message or prompt must stay missing and not turn into an empty string.
    EXPECT_FALSE(record->options->message);
    EXPECT_FALSE(record->options->prompt);
    record->done(OpenPanel::Response::cancel, {});
}

TEST_F(FilePicker, TheFileDialogPanelIsFreeStandingAndCancelGivesNoList)
{
    // Undoes the fixture's factory, which brings back the panel built on QFileDialog.
    FilePickerService::setPanelFactory({});
    int calls = 0;
    std::optional<QList<QUrl>> got = QList<QUrl>{};
    FilePickerService::pickFiles(QStringLiteral("Select a firmware file:"), QStringLiteral("Update"),
                                 {QStringLiteral("fw"), QStringLiteral("part")}, [&](std::optional<QList<QUrl>> urls) {
                                     ++calls;
                                     got = std::move(urls);
                                 });
    QFileDialog* dialog = nullptr;
    // Looks through the top-level windows while events run, because the service hands out no
    // pointer to the dialog.
    ASSERT_TRUE(test::processEventsUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Both types share one filter, so files of either kind are listed together.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.fw *.part")});
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Update"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select a firmware file:"));
    EXPECT_EQ(calls, 0);
    dialog->reject();
    // Rejecting the dialog runs the callback at once, with no events processed in between.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, std::nullopt);
}

}  // namespace
