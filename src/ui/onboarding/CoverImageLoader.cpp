/*
 * Fetches a picture over https and turns it into an image, or into no image when the address, the
 * reply or the bytes fail a check. load() screens the address, gathers the body as it arrives and
 * passes it to decode(), which tells SVG from other formats by content. The two reply handlers
 * share the body and a flag saying it grew too long. The result reaches the caller through one
 * callback, which is dropped once the context object is destroyed.
 */
#include "ui/onboarding/CoverImageLoader.h"

#include "cloud/core/CloudNetwork.h"
#include "platform/network/NetworkAccess.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <memory>
#include <utility>

namespace quiven {

namespace {

constexpr int kTransferTimeoutMs = 30000;

// The pointer is released from its owner, so no destructor runs for it when the process exits.
platform::network::NetworkAccess& network()
{
    // One for the main thread, made on first use and kept for the process.
    static platform::network::NetworkAccess* access = makeCloudNetworkAccess().release();
    return *access;
}

bool looksLikeSvg(const QByteArray& bytes)
{
    // Only the first 512 bytes are searched. Any XML declaration selects the SVG branch, where the
    // renderer then decides whether the document is valid.
    const QByteArray head = bytes.left(512).trimmed();
    return head.startsWith("<?xml") || head.startsWith("<svg") || head.contains("<svg");
}

// A reference to anything outside the document itself (another file, another address).
bool referencesOutside(const QByteArray& svg)
{
    // Captures each href value up to its closing quote. "#shape" stays within the document;
    // "other.svg#shape" and an empty value both count as outside.
    static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']\\s*([^\"']*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    auto it = href.globalMatch(QString::fromUtf8(svg));
    while (it.hasNext())
        if (!it.next().captured(1).startsWith(QLatin1Char('#')))
            return true;
    return svg.contains("@import") || (svg.contains("url(") && !svg.contains("url(#"));
}

bool allowedSize(QSize size)
{
    // Each side must lie between 1 and maximumSide.
    return size.isValid() && !size.isEmpty() && size.width() <= CoverImageLoader::maximumSide &&
           size.height() <= CoverImageLoader::maximumSide;
}

}  // namespace

bool CoverImageLoader::isLoadable(const QUrl& url)
{
    // QUrl stores the scheme in lower case, so an address written with "HTTPS" passes too.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

std::optional<QImage> CoverImageLoader::decode(const QByteArray& bytes, QSize drawSize)
{
    if (bytes.isEmpty() || bytes.size() > maximumBytes)
        return std::nullopt;
    if (looksLikeSvg(bytes)) {
        if (referencesOutside(bytes))
            return std::nullopt;
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid() || !allowedSize(renderer.defaultSize()))
            return std::nullopt;
        // Drawn at the size it fills the view with, its aspect kept.
        QSize target = renderer.defaultSize().scaled(drawSize, Qt::KeepAspectRatioByExpanding);
        // A 100 by 50 picture for a 200 by 200 view becomes 400 by 200, covering the view. If the
        // enlarged size is over the limit, or drawSize is empty, the picture's own size is used,
        // which has already passed the check.
        if (!allowedSize(target))
            target = renderer.defaultSize();
        QImage image(target, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The size from the picture's header, before anything is decoded.
    if (!allowedSize(reader.size()))
        return std::nullopt;
    // A format that cannot tell its size beforehand has already been refused, since size() is then
    // invalid. The decoded image is measured again because it may differ from its header.
    QImage image;
    if (!reader.read(&image) || image.isNull() || !allowedSize(image.size()))
        return std::nullopt;
    return image;
}

void CoverImageLoader::load(const QUrl& url, QSize drawSize, QObject* context, Done done)
{
    // The pointer turns null when the context is destroyed. A null context therefore means that
    // done is never called.
    QPointer<QObject> alive(context);
    auto finish = [alive, done = std::move(done)](std::optional<QImage> image) {
        if (alive)
            done(std::move(image));
    };
    if (!isLoadable(url)) {
        // Queued, so that done does not run before load() has returned.
        QTimer::singleShot(0, [finish] { finish(std::nullopt); });
        return;
    }
    platform::network::Outgoing outgoing;
    outgoing.request.setUrl(url);
    outgoing.request.setTransferTimeout(kTransferTimeoutMs);
    outgoing.method = "GET";
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    platform::network::NetworkAccess::Handlers handlers;
    handlers.readyRead = [body, tooLong](QNetworkReply& reply) {
        if (*tooLong)
            return;
        // A declared length over the limit ends the transfer without reading the chunk. A missing
        // or too small one is caught by counting the bytes held.
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBytes)
            *tooLong = true;
        else
            body->append(reply.readAll());
        if (body->size() > maximumBytes)
            *tooLong = true;
        if (*tooLong) {
            body->clear();
            // The flag must be set before this: abort() makes the reply finish, and the finished
            // handler then has to see why.
            reply.abort();
        }
    };
    handlers.finished = [body, tooLong, drawSize, finish](QNetworkReply& reply) {
        // Without an HTTP status the value is 0, which counts as a failure.
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLong || reply.error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            finish(std::nullopt);
            return;
        }
        // Takes what arrived after the last readyRead, so the limit has to be tested once more. A
        // body of exactly maximumBytes is still accepted.
        body->append(reply.readAll());
        if (body->size() > maximumBytes) {
            finish(std::nullopt);
            return;
        }
        finish(decode(*body, drawSize));
    };
    network().send(std::move(outgoing), platform::network::Redirects::https, std::move(handlers));
}

}  // namespace quiven
