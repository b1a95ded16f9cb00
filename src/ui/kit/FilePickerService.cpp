/*
 * Runs one file pick from request to answer. pickFiles() puts a panel and the completion in a
 * shared Pick and gives begin() a callback that holds it. The callback hands the panel over for
 * later release and passes the completion the files or none. Once pickFiles() returns, the Pick
 * lives as long as that callback is kept.
 */
#include "ui/kit/FilePickerService.h"

#include "platform/dispatch/Dispatch.h"

#include <QtWidgets/QFileDialog>

namespace quiven {

namespace {

class FileDialogPanel : public OpenPanel {
public:
    void begin(const Options& options, std::function<void(Response, QList<QUrl>)> done) override
    {
        auto* dialog = new QFileDialog;
        // Set first, as Qt wants this option before the other dialog properties.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (options.message)
            dialog->setWindowTitle(*options.message);
        if (options.prompt)
            dialog->setLabelText(QFileDialog::Accept, *options.prompt);
        // The extensions become one filter: fw and png give "*.fw *.png". An empty list sets no
        // filter.
        if (!options.allowedContentTypes.isEmpty()) {
            QStringList patterns;
            for (const QString& extension : options.allowedContentTypes)
                patterns << QStringLiteral("*.") + extension;
            dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        dialog->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Without a writable model the dialog offers no New Folder.
        dialog->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
        dialog->setWindowModality(Qt::NonModal);
        // The finished signal comes for accepting and cancelling alike, so both paths release the
        // dialog here; the URLs are read while it still exists.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const bool ok = result == QDialog::Accepted;
            done(ok ? Response::ok : Response::cancel, ok ? dialog->selectedUrls() : QList<QUrl>());
            dialog->deleteLater();
        });
        dialog->show();
    }
};

FilePickerService::PanelFactory& panelFactory()
{
    static FilePickerService::PanelFactory factory;
    return factory;
}

// One pick: the panel and the caller's completion live until the panel ends.
struct Pick {
    std::unique_ptr<OpenPanel> panel;
    FilePickerService::Completion completion;
};

}  // namespace

void FilePickerService::pickFiles(std::optional<QString> message, std::optional<QString> prompt,
                                  QStringList allowedContentTypes, bool allowsMultipleSelection, Completion completion)
{
    auto pick = std::make_shared<Pick>();
    // The factory is looked up at each pick, so replacing it affects later picks only.
    pick->panel = panelFactory() ? panelFactory()() : std::make_unique<FileDialogPanel>();
    pick->completion = std::move(completion);
    OpenPanel::Options options;
    options.message = std::move(message);
    options.prompt = std::move(prompt);
    options.allowedContentTypes = std::move(allowedContentTypes);
    options.allowsMultipleSelection = allowsMultipleSelection;
    OpenPanel* panel = pick->panel.get();
    panel->begin(options, [pick](OpenPanel::Response response, QList<QUrl> urls) {
        // A moved-out panel marks the pick as answered, so a second call from the panel does
        // nothing.
        if (!pick->panel)
            return;
        // The panel is still running this call: it goes on a later turn of the main queue.
        platform::dispatch::Queue::main().async(
            [panel = std::shared_ptr<OpenPanel>(std::move(pick->panel))] { (void)panel; });
        // Taken out of the Pick so that the completion and whatever it captured are released when
        // this callback returns.
        Completion completion = std::move(pick->completion);
        if (!completion)
            return;
        // An accepted panel with no files counts as cancelled, which keeps an empty list from
        // reaching the completion.
        if (response == OpenPanel::Response::ok && !urls.isEmpty())
            completion(std::move(urls));
        else
            completion(std::nullopt);
    });
}

void FilePickerService::pickFiles(std::optional<QString> message, std::optional<QString> prompt,
                                  QStringList allowedContentTypes, Completion completion)
{
    pickFiles(std::move(message), std::move(prompt), std::move(allowedContentTypes), false, std::move(completion));
}

void FilePickerService::setPanelFactory(PanelFactory factory) { panelFactory() = std::move(factory); }

}  // namespace quiven
