// Loads the pictures the onboarding shows from addresses the cloud hands out (project covers).
// The addresses come from outside, so only what is safe is fetched: an https address alone (no
// http, file or data address is ever requested), redirects followed only to https addresses, at
// most 10 MiB of data (a longer or endless body is cut off), and a picture of at most 4096 × 4096
// whose kind the kit reads (SVG without outside references, PNG and the other raster formats Qt
// decodes). Everything else is a failure, which the view shows as its placeholder. The requests
// go through the cloud client's network access (the environment's trusted authorities).
// Main thread only.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>
#include <optional>

namespace quiven {

class CoverImageLoader {
public:
    static constexpr qint64 maximumBytes = 10 * 1024 * 1024;
    static constexpr int maximumSide = 4096;

    // Whether the address may be fetched at all.
    static bool isLoadable(const QUrl& url);
    // The picture the bytes hold, drawn (an SVG) or decoded at no more than `drawSize` (pixels)
    // when it is larger; none when they are no picture of an allowed size and kind.
    static std::optional<QImage> decode(const QByteArray& bytes, QSize drawSize);

    using Done = std::function<void(std::optional<QImage>)>;
    // Fetches the address and hands the picture (none on any failure) to `done` on the main
    // thread, unless `context` went meanwhile. An address that is not loadable fails at once,
    // on a later turn, without a request.
    static void load(const QUrl& url, QSize drawSize, QObject* context, Done done);
};

}  // namespace quiven
