/*
 * Applies the logo editor's choices to one element. Each path edits a copy of the element's JSON,
 * stores it, queues the renderer's update followed by a commit, and then queues the closing of the
 * editor; that order on the main queue is what lets the change finish before the popover goes.
 * Files and icons meet in setImage, which converts the picture with pgmData before touching any
 * state, so a failed conversion changes nothing. The queued tasks and the editor's callbacks hold
 * the widget by shared pointer, since a commit may replace the tree.
 */
#include "ui/label/ImageWidget.h"

#include "alert/UserAlert.h"
#include "foundation/L10n.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/Image.h"
#include "ui/label/EPDLogoEditorMenuView.h"
#include "ui/label/GridWidget.h"

#include <QtGui/QPainter>
#include <QtCore/QSizeF>
#include <QtGui/QColor>

#include <cmath>
#include <limits>
#include <memory>

namespace quiven {

namespace {

// The side an icon's drawing is rendered at before it is stretched over the element.
constexpr int kIconPixels = 96;

}  // namespace

void ImageWidget::showMenu(QPointF)
{
    if (!parentView())
        return;
    auto self = std::static_pointer_cast<ImageWidget>(shared_from_this());
    auto* editor = new EPDLogoEditorMenuView([self](const QString& text) { self->updateQRCode(text); },
                                             [self](const QUrl& file) { self->importImage(file); },
                                             [self](const QString& name) { self->selectIcon(name); },
                                             [self] { self->removeImage(); });
    // Every change is already applied by the callback that made it: closing commits nothing.
    presentEditor(editor, [self] { self->setPopoverIsPresented(false); });
}

void ImageWidget::updateQRCode(const QString& text)
{
    // A copy is edited and stored whole below, so an element that is no dictionary returns with
    // nothing changed and the editor still open.
    EPDJSONValue element = epdElement();
    auto* members = element.dictionaryValue();
    if (!members)
        return;
    // The payload changes with the kind: a code is described by "text", so the picture in "data"
    // goes.
    if (kind() != EPDWidgetKind::wCode) {
        members->erase("data");
        (*members)["kind"] = EPDJSONValue::string(std::string(rawValue(EPDWidgetKind::wCode)));
    }
    const std::string value = text.toStdString();
    (*members)["text"] = EPDJSONValue::string(value);
    setEpdElement(std::move(element));
    auto self = std::static_pointer_cast<ImageWidget>(shared_from_this());
    changeInGrid(
        [self, value](EPDLayoutService& service, EPDGridID gridID) {
            // The renderer gets the kind before the text, under the same name and state.
            service.setWidgetKind(EPDWidgetKind::wCode, self->name(), gridID);
            service.setWidgetText(value, self->name(), gridID);
        },
        [self] { self->commitChange(); });
    // Queued after the work above, so it runs behind it.
    closeMenu();
}

void ImageWidget::importImage(const QUrl& file)
{
    // A URL that is not a local file yields an empty path, which loads as a null image and ends
    // here like an unreadable file.
    QImage image(file.toLocalFile());
    if (image.isNull())
        return;
    setImage(image);
}

void ImageWidget::selectIcon(const QString& name)
{
    auto icon = kit::Image::named(name);
    if (!icon)
        return;
    // The square drawing takes the element's proportions later, when pgmData stretches it.
    setImage(icon->render(QSize(kIconPixels, kIconPixels), Qt::black));
}

void ImageWidget::setImage(const QImage& image)
{
    // Converted first, while the element is untouched; the failure branch can then report and
    // close with nothing to undo.
    const auto pgm = pgmData(image);
    if (!pgm) {
        UserAlert::Parameters alert;
        alert.style = AlertStyle::informational;
        alert.title = L10n::text("EPD_IMPORT_IMAGE_ERROR_TITLE", "Error", "");
        alert.message = L10n::text("EPD_IMPORT_IMAGE_ERROR", "Failed to import image", "");
        UserAlert::show(std::move(alert));
        closeMenu();
        return;
    }
    EPDJSONValue element = epdElement();
    auto* members = element.dictionaryValue();
    if (!members) {
        closeMenu();
        return;
    }
    // The same base64 text serves both sides: the JSON stores it as a string and the renderer
    // receives its characters as bytes, not the decoded picture.
    const std::string base64 = pgm->toBase64().toStdString();
    if (kind() == EPDWidgetKind::wCode) {
        members->erase("text");
        (*members)["kind"] = EPDJSONValue::string(std::string(rawValue(EPDWidgetKind::wLogo)));
    }
    (*members)["data"] = EPDJSONValue::string(base64);
    setEpdElement(std::move(element));
    auto self = std::static_pointer_cast<ImageWidget>(shared_from_this());
    changeInGrid(
        [self, base64](EPDLayoutService& service, EPDGridID gridID) {
            service.setWidgetKind(EPDWidgetKind::wLogo, self->name(), gridID);
            service.setWidgetPixmap(EPDLayoutService::Bytes(base64.begin(), base64.end()), self->name(), gridID);
        },
        [self] { self->commitChange(); });
    closeMenu();
}

void ImageWidget::removeImage()
{
    // The removal is recorded in the JSON too, so that the grid "Update Device" writes is the
    // one the screen shows.
    EPDJSONValue element = epdElement();
    // The renderer is told below even when the JSON is no dictionary; only the JSON edit depends
    // on it.
    if (auto* members = element.dictionaryValue()) {
        members->erase("data");
        (*members)["kind"] = EPDJSONValue::string(std::string(rawValue(EPDWidgetKind::wNull)));
        setEpdElement(std::move(element));
    }
    auto self = std::static_pointer_cast<ImageWidget>(shared_from_this());
    changeInGrid([self](EPDLayoutService& service,
                        EPDGridID gridID) { service.setWidgetKind(EPDWidgetKind::wNull, self->name(), gridID); },
                 [self] { self->commitChange(); });
    closeMenu();
}

std::optional<QByteArray> ImageWidget::pgmData(const QImage& image) const
{
    if (image.isNull())
        return std::nullopt;
    // The element's frame sets the picture's size, so the frame has to be in place before an image
    // is chosen.
    const QSizeF size = frame().size();
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // Converting a double beyond int's range is undefined, so such sizes are turned away before
    // the casts below.
    if (size.width() >= double(std::numeric_limits<int>::max()) || size.height() >= double(std::numeric_limits<int>::max()))
        return std::nullopt;
    // Fractions are cut off: 40.9 becomes 40, and 0.5 becomes 0, which the pixel count then
    // rejects.
    const int width = int(size.width());
    const int height = int(size.height());
    qsizetype pixels = 0;
    if (__builtin_mul_overflow(qsizetype(width), qsizetype(height), &pixels) || pixels < 1)
        return std::nullopt;
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    // The painter blends over this, so transparent parts of a picture come out white instead of
    // whatever the new buffer held.
    grey.fill(Qt::white);
    {
        // The inner scope ends the painter before the rows are read, so all drawing has reached
        // the image.
        QPainter painter(&grey);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), image);
    }
    // An element of 41 by 20 gives a 13-byte header and 820 pixel bytes. Its scan lines take 44
    // bytes each in memory because Qt aligns them to four, hence the copy row by row.
    QByteArray out = QByteArray("P5\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    out.reserve(out.size() + pixels);
    // Rows without the image's own padding.
    for (int y = 0; y < height; ++y)
        out.append(reinterpret_cast<const char*>(grey.constScanLine(y)), width);
    return out;
}

void ImageWidget::closeMenu()
{
    auto self = std::static_pointer_cast<ImageWidget>(shared_from_this());
    // Queued even when nothing else is, so the editor whose callback led here is not closed in the
    // middle of its own call.
    platform::dispatch::Queue::main().async([self] {
        CustomPopoverPresenter::shared().closeAll();
        self->setPopoverIsPresented(false);
    });
}

}  // namespace quiven
