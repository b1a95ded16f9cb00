// The title paragraph of the onboarding screens: wrapping body text in which chosen pieces are
// links, blue and without underline, opened through the workspace's opener. The caller hands
// over the finished, localised title and, per link, the piece of the title and its address.
// Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

class QTextDocument;

namespace quiven {

class OnboardingTitleText : public QWidget {
public:
    struct LinkTarget {
        QString link;
        QString forText;
    };

    // One piece of the composed text: where it lies in the title and the address it opens (none
    // when the address does not parse, an empty one included: blue all the same).
    struct LinkPiece {
        qsizetype start = 0;
        qsizetype length = 0;
        std::optional<QUrl> url;
        bool operator==(const LinkPiece&) const = default;
    };

    OnboardingTitleText(QString title, std::vector<LinkTarget> links, QWidget* parent = nullptr);
    // One link when both are present and the piece is not empty; none otherwise.
    OnboardingTitleText(QString title, std::optional<QString> link, std::optional<QString> forText,
                        QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // Another title with the same links (nothing when it is the same).
    void setTitle(QString title);
    const std::vector<LinkTarget>& links() const { return links_; }

    // The link pieces in the order of the text, each the run of characters that opens one
    // address (the later entry wins where two overlap).
    std::vector<LinkPiece> pieces() const;
    // The first line-box rectangle of the piece that starts at `start`, in this view.
    QRectF pieceRect(qsizetype start) const;
    // The address under a point of this view; none off a link.
    std::optional<QUrl> urlAt(QPointF point) const;
    int lineCount() const;

    static constexpr qreal lineSpacing = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void compose();

    QString title_;
    std::vector<LinkTarget> links_;
    std::vector<int> owner_;  // per character: the entry whose link it is, or -1
    QTextDocument* doc_;
};

}  // namespace quiven
