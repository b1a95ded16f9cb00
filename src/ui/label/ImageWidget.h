// The overlay widget of a logo, QR code or bar element. A click opens the logo editor below the
// element; what it reports changes the element's JSON at once and then, on a later turn of the
// main queue, the renderer's copy of this state's grid, after which the grid editor takes the
// JSON into its grid: a URL makes the element a QR code ("wCode" with "text"), a built-in icon or
// a PNG file a logo ("data": base64 of a grey-map picture of the element's size), and Remove
// leaves it drawing nothing ("wNull"). Each change closes the editor shortly after. Main thread.
#pragma once

#include "ui/label/ElementWidget.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <optional>

namespace quiven {

class ImageWidget : public ElementWidget {
public:
    using ElementWidget::ElementWidget;

    void showMenu(QPointF point) override;
    void updateQRCode(const QString& text);
    // A file that is no picture changes nothing and leaves the editor open.
    void importImage(const QUrl& file);
    // The built-in icon of that name; a name without an image changes nothing.
    void selectIcon(const QString& name);
    void removeImage();
    // The picture as the element's logo; one that cannot be converted is reported ("Failed to
    // import image") and leaves the element as it was.
    void setImage(const QImage& image);
    // The picture stretched over the element's size on white, as P5 grey-map bytes ("P5\n<w>
    // <h>\n255\n", then one byte per pixel, rows top down); none for a null picture or an
    // element under one pixel in either direction.
    std::optional<QByteArray> pgmData(const QImage& image) const;
    // Closes every popover on a later turn of the main queue, after the change's own work.
    void closeMenu();
};

}  // namespace quiven
