// The application's own assets, compiled in under ":/kit": colour sets by name, images (a
// drawing under images/, or under images/template/ for one drawn in its user's tint) and
// system symbols (always tinted).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

namespace quiven::kit {

class AssetCatalog {
public:
    struct Drawing {
        QByteArray svg;
        bool isTemplate = false;
    };

    static std::optional<QColor> color(const QString& name);
    static std::optional<Drawing> image(const QString& name);
    static std::optional<Drawing> symbol(const QString& name);

    static QStringList colorNames();
    static QStringList imageNames();
    static QStringList symbolNames();
};

// The asset colour of that name; a missing one stops the program with "Couldn't find <name>
// color.", as a missing resource of the package cannot be recovered from.
QColor assetColor(const QString& name);

}  // namespace quiven::kit
