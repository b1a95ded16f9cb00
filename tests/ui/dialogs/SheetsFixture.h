// The rename and Info sheets and the eject alerts against the in-process stand-in, over the main
// window (the shell's device-actions fixture: the answering alert presenter, the driver client
// with the main view controller as its user interface). Every test ends once the driver client's
// queue and the main queue are quiet and its sheets are gone. Pictures go to the build's
// ui-shots/dialogs/.
#pragma once

#include "DeviceActionsFixture.h"

#include "driverclient/DriverClient.h"
#include "json/Json.h"
#include "logpages/LogNSInfo.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/dialogs/views/RenameController.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "support/LayoutFaults.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialogs_test {

class SheetsFixture : public shell_test::DeviceActionsFixture {
protected:
    void TearDown() override
    {
        if (client)
            quiet();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && quiven::kit::sheetParent(dialog))
                quiven::kit::endSheet(dialog, 0);
        for (const QPointer<QWidget>& w : extraWindows)
            delete w.data();
        extraWindows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DeviceActionsFixture::TearDown();
    }

    static std::filesystem::path dialogShots()
    {
        std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "dialogs";
        std::filesystem::create_directories(dir);
        return dir;
    }
    // The main window with its sheet, as the user sees it.
    void saveWindow(const std::string& name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkLayout(*window(), name);
        ASSERT_TRUE(picture().save(QString::fromStdString((dialogShots() / (name + ".png")).string())));
    }
    // The kit's dialog of the alert.
    static void saveAlertPicture(const quiven::Alert& alert, const std::string& name)
    {
        quiven::kit::AlertDialog dialog(alert);
        dialog.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(dialog, name);
        ASSERT_TRUE(dialog.grab().toImage().save(QString::fromStdString((dialogShots() / (name + ".png")).string())));
    }

    // The GUID of the device's container of that name, as the driver client lists it.
    std::string container(const std::string& fguid, const std::string& name) const
    {
        for (const auto& g : client->getContainerGUIDsForDevice(fguid).value_or(std::vector<std::string>{}))
            if (auto info = client->getNSInfoForContainer(fguid, g); info && info->name == name)
                return g;
        ADD_FAILURE() << "no container " << name;
        return {};
    }

    // The responses the sheets opened by the test ended with, in order.
    std::shared_ptr<std::vector<int>> ended = std::make_shared<std::vector<int>>();

    // A rename sheet over the main window, as its presenters open it.
    quiven::RenameController* openRename(const std::string& fguid, const std::optional<std::string>& nguid = std::nullopt)
    {
        quiven::WindowController* controller = quiven::StoryboardManager::instantiateWindowController(
            quiven::StoryboardName::renameController, quiven::SceneIdentifier::renameWindowController);
        auto* sheet = controller ? dynamic_cast<quiven::RenameController*>(controller->contentViewController()) : nullptr;
        if (!sheet) {
            ADD_FAILURE() << "no rename scene";
            return nullptr;
        }
        QDialog* dialog = controller->window();
        controller->setParent(dialog);
        sheet->fguid = fguid;
        sheet->nguid = nguid;
        sheet->dataSource = client;
        quiven::kit::beginSheet(window(), dialog, [record = ended, dialog = QPointer<QDialog>(dialog)](int response) {
            record->push_back(response);
            if (dialog)
                dialog->deleteLater();
        });
        QCoreApplication::processEvents();
        return sheet;
    }

    // The Info sheet over the window; the completions it made are counted in `completions`.
    quiven::InfoController* openInfo(const std::string& fguid, const std::optional<std::string>& nguid = std::nullopt,
                                     QWidget* on = nullptr)
    {
        QWidget* parent = on ? on : window();
        const size_t before = shownInfo(parent).size();
        quiven::InfoController::present(parent, fguid, nguid, client, [count = completions] { ++*count; });
        QCoreApplication::processEvents();
        const auto sheets = shownInfo(parent);
        if (sheets.size() != before + 1) {
            ADD_FAILURE() << "no Info sheet over the window";
            return nullptr;
        }
        return sheets.back();
    }
    // The Info sheets shown over the window.
    static std::vector<quiven::InfoController*> shownInfo(QWidget* parent)
    {
        std::vector<quiven::InfoController*> out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* info = dynamic_cast<quiven::InfoController*>(w); info && info->isVisible()) {
                auto* dialog = qobject_cast<QDialog*>(info->window());
                if (dialog && quiven::kit::sheetParent(dialog) == parent)
                    out.push_back(info);
            }
        return out;
    }
    std::shared_ptr<int> completions = std::make_shared<int>(0);

    // The next reads of the device's container page answer the driver client's own records, as
    // the edit changes them; returns once the driver client holds the edited records.
    void injectContainers(const std::string& fguid, const std::function<void(quiven::json::Value&)>& edit,
                          const std::function<bool()>& took)
    {
        const auto page = client->getNSInfoForDevice(fguid);
        ASSERT_TRUE(page);
        quiven::json::Value text = quiven::json::Value::object();
        for (const auto& [nguid, info] : page->nsinfos)
            text[nguid] = quiven::json::encodeValue(info);
        edit(text);
        injectPage(fguid, 0xD0, text.dump());
        ASSERT_TRUE(refreshedUntil(fguid, took));
    }
    void injectPage(const std::string& fguid, int lid, const std::string& text)
    {
        // Kept for many reads: the program's own refreshes read the page too.
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", fguid}, {"lid", lid}, {"text", text},
                                    {"reads", 1000}})
                      .value("result", -1),
                  0);
    }
    // Refreshes the device until the condition holds.
    bool refreshedUntil(const std::string& fguid, const std::function<bool()>& holds)
    {
        for (int i = 0; i < 20 && !holds(); ++i) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            client->refresh(fguid, false, false, [done](std::optional<quiven::LocalizedError>) { *done = true; });
            if (!waitUntil([&] { return done->load(); }))
                return false;
        }
        return holds();
    }

    // Windows the test made, deleted after it.
    std::vector<QPointer<QWidget>> extraWindows;
};

}  // namespace dialogs_test
