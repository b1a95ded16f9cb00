// What the Label tab shows for a device that has no e-paper label (the desktop model): that the
// label is not there, and in a second line a link to the page about the NFC sticker that can be
// added for tracking. The link opens through the workspace's handler for addresses. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QLabel;

namespace quiven {

class UnsupportedEPDEditorContentView : public QWidget {
public:
    enum class Content { dorvex };

    explicit UnsupportedEPDEditorContentView(QWidget* parent = nullptr);

    Content content() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    // "https://" on the short-link host with "/app/provisioning/sticker".
    static QString stickerAddress();
    // The subtitle as rich text: all of it in the secondary colour, the first occurrence of the
    // link text (case-sensitive) a blue link without underline; without one, no link.
    static QString attributedSubtitle(const QString& subtitle, const QString& linkText, const QString& address);

private:
    Content content_ = Content::dorvex;
    QLabel* title_;
    QLabel* subtitle_;
};

}  // namespace quiven
