// A push button that runs a stored closure on every click and takes one of five looks
// (ButtonConfig). The two-line looks show their text in a label field of their own, cut after
// two lines with "…"; the other looks take that field and the symbol view out again.
#pragma once

#include "ui/kit/ButtonConfig.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/TextField.h"

#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace quiven {

class QuivenButton : public QPushButton {
public:
    using ButtonConfig = quiven::ButtonConfig;
    enum class BezelStyle { rounded = 1, shadowlessSquare = 6 };
    enum class ImagePosition { noImage = 0, imageOnly = 1, imageLeading = 7 };

    explicit QuivenButton(QWidget* parent = nullptr);
    ~QuivenButton() override;

    const std::function<void()>& buttonAction() const { return buttonAction_; }
    void setButtonAction(std::function<void()> action) { buttonAction_ = std::move(action); }
    bool isMultiline() const { return isMultiline_; }

    void configure(const ButtonConfig& config);

    // The look as configured.
    bool isBordered() const { return !isFlat(); }
    BezelStyle bezelStyle() const { return bezelStyle_; }
    ImagePosition imagePosition() const { return imagePosition_; }
    const std::optional<kit::Image>& image() const { return image_; }
    std::optional<QColor> contentTintColor() const { return tint_; }

    // The label field and the symbol view; children of the button only in the two-line looks.
    kit::TextField* textField() const { return textField_.get(); }
    kit::ImageView* imageView() const { return imageView_.get(); }

    QSize sizeHint() const override;

    // Whether the button holds the focus that the keyboard moved to it, which it then marks.
    bool showsFocusRing() const { return keyboardFocus_ && hasFocus(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintBorderless(QPainter& painter);
    void applyMultilineLabel(const QString& text, const QColor& color);
    void applySymbolWithMultilineLabel(const ButtonConfig::notBorderedWithImage& config);
    void applySymbolBeforeTitle(const ButtonConfig::notBorderedWithImage& config);
    void applySystemImageOnly(const ButtonConfig::notBorderedWithSystemImageOnly& config);
    void applyImageOnly(const ButtonConfig::notBorderedWithImageOnly& config);
    void applyBasicBordered();
    void setBorderless();
    void prepareLabel(const QString& text, const QColor& color);
    void removeSubviews();
    void placeSubviews();
    QColor titleColor() const;

    std::function<void()> buttonAction_;
    bool isMultiline_ = false;
    std::unique_ptr<kit::TextField> textField_;
    std::unique_ptr<kit::ImageView> imageView_;
    BezelStyle bezelStyle_ = BezelStyle::rounded;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    std::optional<kit::Image> image_;
    std::optional<QColor> tint_;
    bool keyboardFocus_ = false;
};

}  // namespace quiven
