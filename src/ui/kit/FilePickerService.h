// Asks the user for one or more existing files of given types through an open panel shown on
// its own (not as a sheet), and hands the chosen files to a completion. The panel is a
// QFileDialog unless a test installs its own. Main thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quiven {

class OpenPanel {
public:
    enum class Response { ok, cancel };
    struct Options {
        std::optional<QString> message;  // none: the panel's own
        std::optional<QString> prompt;   // the confirm button's text; none: the panel's own
        QStringList allowedContentTypes;  // file-name extensions without the dot ("fw", "png")
        bool allowsMultipleSelection = false;
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool canCreateDirectories = false;
    };
    virtual ~OpenPanel() = default;
    // Shows the panel and returns at once; `done` runs once when the user closes it, with the
    // chosen files in the panel's order.
    virtual void begin(const Options& options, std::function<void(Response, QList<QUrl>)> done) = 0;
};

class FilePickerService {
public:
    // The chosen files (one or more), or none when the panel was cancelled; never an empty list.
    using Completion = std::function<void(std::optional<QList<QUrl>>)>;
    using PanelFactory = std::function<std::unique_ptr<OpenPanel>()>;

    // Returns at once; the completion runs exactly once, later, on the main thread.
    static void pickFiles(std::optional<QString> message, std::optional<QString> prompt, QStringList allowedContentTypes,
                          bool allowsMultipleSelection, Completion completion);
    static void pickFiles(std::optional<QString> message, std::optional<QString> prompt, QStringList allowedContentTypes,
                          Completion completion);

    // Each pick makes a new panel with the factory; an empty one restores the QFileDialog panel.
    static void setPanelFactory(PanelFactory factory);
};

}  // namespace quiven
