// The placeholder where a device would be shown while none is attached: a heading and, side by
// side, one column per device model (its name, a picture of it with its cable and a hint on how
// to connect it). The texts are looked up once, when the view is made; the fields may be changed
// before it is first drawn. No state of its own and no actions.
#pragma once

#include <QtWidgets/QWidget>

namespace quiven {

class NoDeviceConnectedView : public QWidget {
public:
    enum class Content { allDevices, tessukOnly };

    explicit NoDeviceConnectedView(Content content = Content::allDevices, QWidget* parent = nullptr);

    Content content;
    QString title;
    QString dorvexTitle;
    QString dorvexImageName;
    QString dorvexSubtitle;
    QString tessukTitle;
    QString tessukImageName;
    QString tessukSubtitle;

    QSize sizeHint() const override;

    // The column widgets, once drawn; the desktop model's is none with tessukOnly.
    QWidget* dorvexColumn() const { return dorvexColumn_; }
    QWidget* tessukColumn() const { return tessukColumn_; }

    static constexpr int kSpacing = 24;
    static constexpr int kColumnSpacing = 125;
    static constexpr int kImageHeight = 200;
    static constexpr int kBottomSpace = 100;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void place();

    bool built_ = false;
    QWidget* heading_ = nullptr;
    QWidget* dorvexColumn_ = nullptr;
    QWidget* tessukColumn_ = nullptr;
};

}  // namespace quiven
