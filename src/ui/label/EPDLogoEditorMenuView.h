// The editor an image element opens below itself: a URL field for a QR code, then a grid of
// tiles (Add a PNG file, Remove, and the fifteen built-in icons). It changes nothing itself:
// every choice leaves through one of its four callbacks, called on the main thread, and it
// never closes its popover. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace quiven {

class LogoEditorButtonView;

class EPDLogoEditorMenuView : public QWidget {
public:
    using UpdateQRCode = std::function<void(const QString& text)>;
    using ImportIcon = std::function<void(const QUrl& file)>;
    using SelectIcon = std::function<void(const QString& name)>;
    using Remove = std::function<void()>;

    static constexpr int columnCount = 3;
    static constexpr int gridSpacing = 8;
    static constexpr int gridCellSize = 70;
    static constexpr int gridItemHeight = 58;
    // The built-in icons in grid order; each is an image of the application by that name.
    static const QStringList& iconsLib();
    // The open panel's message for the Add tile.
    static QString importMessage();

    EPDLogoEditorMenuView(UpdateQRCode didUpdateQRCode, ImportIcon didImportIcon, SelectIcon didSelectIcon,
                          Remove didRemove, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLineEdit* urlField() const { return field_; }
    QScrollArea* iconArea() const { return area_; }
    // Add, Remove, then one per icon, in grid order.
    const std::vector<LogoEditorButtonView*>& tiles() const { return tiles_; }

private:
    void addTile(QWidget* grid, int index, LogoEditorButtonView* tile, const QString& toolTip);
    void importIcon();

    UpdateQRCode didUpdateQRCode_;
    ImportIcon didImportIcon_;
    SelectIcon didSelectIcon_;
    Remove didRemove_;
    QLabel* title_;
    QLineEdit* field_;
    QScrollArea* area_;
    std::vector<LogoEditorButtonView*> tiles_;
};

}  // namespace quiven
