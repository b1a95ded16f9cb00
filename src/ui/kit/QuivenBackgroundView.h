// A container that lays its content over the application's backdrop picture: the picture lies
// along the bottom, centred, as wide as the container up to 785 points and up to 229 points
// tall, stretched to that box; the content fills the container (up to its own maximum size,
// centred) and is drawn over the picture, cut off at its own frame.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace quiven {

class QuivenBackgroundView : public QWidget {
public:
    static constexpr int maximumBackdropWidth = 785;
    static constexpr int maximumBackdropHeight = 229;
    static constexpr const char* backdropImageName = "backdrop";

    // Takes the content.
    explicit QuivenBackgroundView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Where the picture lies, in the view's coordinates.
    QRect backdropRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QPointer<QWidget> content_;
};

}  // namespace quiven
