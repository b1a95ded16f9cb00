/*
 * Looks up colours and SVG drawings by name in the resources under ":/kit". Colours are parsed
 * from one JSON file into a table that is built on first use and then shared by the lookups and
 * the name list. Drawings are read again on each request, and the folder a drawing is found in
 * decides whether it is a template. A name that is not found gives an empty optional, except in
 * assetColor, which ends the program.
 */
#include "ui/kit/AssetCatalog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>

#include <cstdio>
#include <cstdlib>

namespace quiven::kit {

namespace {

// "#rrggbb" or "#rrggbbaa".
std::optional<QColor> parseHexColor(const QString& text)
{
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    if (text.size() == 7)
        return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    // With nine characters the alpha is the lowest byte: "#11223380" gives red 0x11, green 0x22,
    // blue 0x33 and alpha 0x80 (128).
    return QColor::fromRgb((value >> 24) & 0xff, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

const QMap<QString, QColor>& colorTable()
{
    // Filled once, on the first call. If the file can't be opened, the table stays empty for the
    // rest of the run, and every colour lookup then finds nothing.
    static const QMap<QString, QColor> table = [] {
        QMap<QString, QColor> out;
        QFile file(QStringLiteral(":/kit/colors.json"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // An entry whose value is not a colour string is left out, so its name counts as
            // missing.
            if (auto c = parseHexColor(it.value().toString()))
                out.insert(it.key(), *c);
        }
        return out;
    }();
    return table;
}

std::optional<QByteArray> readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Asset names carry dots ("exclamationmark.triangle.fill") but never a slash.
bool isPlainName(const QString& name) { return !name.isEmpty() && !name.contains(QLatin1Char('/')); }

QStringList svgNames(const QString& folder)
{
    QStringList names;
    // Only the ".svg" ending is cut, so the other dots of a name stay.
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    return names;
}

}  // namespace

std::optional<QColor> AssetCatalog::color(const QString& name)
{
    const auto& table = colorTable();
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return *it;
}

std::optional<AssetCatalog::Drawing> AssetCatalog::image(const QString& name)
{
    // Without this check "template/x" would match in the first folder below and come back as a
    // drawing that is not a template.
    if (!isPlainName(name))
        return std::nullopt;
    // The plain folder is tried first, so a name present in both folders gives the untinted
    // drawing.
    if (auto svg = readResource(QStringLiteral(":/kit/images/") + name + QStringLiteral(".svg")))
        return Drawing{*svg, false};
    if (auto svg = readResource(QStringLiteral(":/kit/images/template/") + name + QStringLiteral(".svg")))
        return Drawing{*svg, true};
    return std::nullopt;
}

std::optional<AssetCatalog::Drawing> AssetCatalog::symbol(const QString& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    if (auto svg = readResource(QStringLiteral(":/kit/symbols/") + name + QStringLiteral(".svg")))
        return Drawing{*svg, true};
    return std::nullopt;
}

QStringList AssetCatalog::colorNames() { return colorTable().keys(); }

QStringList AssetCatalog::imageNames()
{
    QStringList names = svgNames(QStringLiteral(":/kit/images")) + svgNames(QStringLiteral(":/kit/images/template"));
    // Each folder's list is sorted by itself; joined they need sorting again. A name in both
    // folders is listed twice.
    names.sort();
    return names;
}

QStringList AssetCatalog::symbolNames() { return svgNames(QStringLiteral(":/kit/symbols")); }

QColor assetColor(const QString& name)
{
    if (auto c = AssetCatalog::color(name))
        return *c;
    std::fprintf(stderr, "Couldn't find %s color.\n", name.toUtf8().constData());
    std::abort();
}

}  // namespace quiven::kit
