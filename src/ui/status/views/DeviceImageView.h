// The picture of the shown device at the Status tab's left: the enclosure with a button over each
// of its three fans, twelve SSD slots and four Thunderbolt ports, or the portable drive without
// buttons. Each button shows whether its component has a fault and whether it is selected; a
// press or a selection from a table is told to the delegate, which selects the matching cell.
#pragma once

#include "ui/kit/Image.h"
#include "ui/status/DevicePictureRules.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

namespace quiven {

namespace kit {
class ImageView;
}
class DeviceImageView;

// Looks the style's four images up anew; a missing one is logged and drawn as nothing.
struct ButtonImages {
    std::optional<kit::Image> normal;
    std::optional<kit::Image> selected;
    std::optional<kit::Image> fault;
    std::optional<kit::Image> selectedFault;

    explicit ButtonImages(DeviceButtonStyle style);
};

// A toggle button: each click flips it between off and on, and while on it shows its alternate
// image. Made disabled and off with its style's normal images.
class DeviceViewButton : public QAbstractButton {
public:
    explicit DeviceViewButton(picture::ButtonConfig config, QWidget* parent = nullptr);

    const picture::ButtonConfig config;
    int tag() const { return config.tag; }

    const std::optional<kit::Image>& image() const { return image_; }
    const std::optional<kit::Image>& alternateImage() const { return alternateImage_; }
    void setImage(std::optional<kit::Image> image);
    void setAlternateImage(std::optional<kit::Image> image);
    // The image drawn now: the alternate one while on.
    const std::optional<kit::Image>& shownImage() const { return isChecked() ? alternateImage_ : image_; }

protected:
    virtual void setupButton();
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<kit::Image> image_;
    std::optional<kit::Image> alternateImage_;
};

class DeviceImageViewDelegate {
public:
    virtual ~DeviceImageViewDelegate() = default;
    // The picture and its button whose state changed (deviceImageView(_:buttonPressed:)).
    virtual void deviceImageViewButtonPressed(DeviceImageView& view, DeviceViewButton& button) = 0;
};

class DeviceImageView : public QWidget {
public:
    explicit DeviceImageView(QWidget* parent = nullptr);

    // Held weakly: the status tab outlives its picture's use of it.
    DeviceImageViewDelegate* delegate = nullptr;

    kit::ImageView* backgroundImageView() const { return backgroundImageView_; }
    const std::vector<DeviceViewButton*>& buttons() const { return buttons_; }

    virtual void setImage(std::optional<kit::Image> image);
    virtual void setButtons(const std::vector<picture::ButtonConfig>& configs);
    virtual DeviceViewButton* makeButton(const picture::ButtonConfig& config);
    virtual void buttonPressed(DeviceViewButton& button);
    virtual void selectButton(DeviceViewButtonType type, int index);
    virtual void setFault(DeviceViewButtonType type, int index, bool fault);
    virtual void setEnabled(DeviceViewButtonType type, bool enabled);
    virtual void setEnabled(DeviceViewButtonType type, int index, bool enabled);
    // The first button of the type whose tag - 1 is the index; none when none matches.
    DeviceViewButton* button(DeviceViewButtonType type, int index) const;

    // The next setImage cross-fades from the shown picture over the duration, on the kit
    // animator's clock; the key names the transition while it runs.
    void addFadeTransition(const QString& key, double seconds);
    // The key of the cross-fade under way; empty when none runs.
    QString runningTransition() const { return fading_ ? runningKey_ : QString(); }

protected:
    virtual void setupViews();
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();

    kit::ImageView* backgroundImageView_;
    std::vector<DeviceViewButton*> buttons_;
    std::vector<picture::Frame> frames_;
    std::optional<std::pair<QString, double>> pendingTransition_;
    QString runningKey_;
    QPointer<QWidget> fading_;
};

}  // namespace quiven
