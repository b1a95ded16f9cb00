// A picture from a web address in a rounded rectangle of fixed size (a project's cover): the
// picture scaled to fill the rectangle (its aspect kept, the overflow cut off), clipped to the
// rounded corners and edged with a faint 1-point border; while it loads, a tinted rectangle with
// a spinning indicator in its middle; without an address, or when the picture cannot be loaded,
// the tinted rectangle alone. Pictures are fetched by CoverImageLoader, under its rules.
// Main thread only.
#pragma once

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

namespace quiven {

namespace kit {
class SpinningProgressIndicator;
}

class URLRectangleImage : public QWidget {
public:
    static constexpr qreal defaultCornerRadius = 4;

    enum class Phase { noAddress, loading, loaded, failed };

    // The text parsed as an address (none when absent or not a valid address).
    URLRectangleImage(std::optional<QString> urlString, int width, int height, QWidget* parent = nullptr);
    URLRectangleImage(std::optional<QUrl> url, int width, int height, QWidget* parent = nullptr);

    // Another address: loading starts again.
    void setUrlString(std::optional<QString> urlString);
    void setUrl(std::optional<QUrl> url);
    const std::optional<QUrl>& url() const { return url_; }
    qreal cornerRadius() const { return cornerRadius_; }
    Phase phase() const { return phase_; }
    bool showsIndicator() const;
    const QImage& image() const { return image_; }

    // An address text as the view reads it.
    static std::optional<QUrl> parse(const std::optional<QString>& text);

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();

    std::optional<QUrl> url_;
    qreal cornerRadius_ = defaultCornerRadius;
    Phase phase_ = Phase::noAddress;
    QImage image_;
    kit::SpinningProgressIndicator* indicator_;
    // Each load's number: a late answer to an earlier address is dropped.
    int generation_ = 0;
    bool started_ = false;
};

}  // namespace quiven
