/*
 * Turns label JSON files into text or decoded values and finds values inside them by dotted path.
 * Both file readers take the same route: raw bytes, a UTF-8 check, then removal of leading block
 * comments, which JSON itself does not allow. The reading and decoding helpers only return an
 * empty result on failure, and the reader that called them writes the log line.
 */
#include "label/service/EPDJSONFiles.h"

#include "foundation/logger/Logger.h"
#include "label/service/DottedPieces.h"
#include "platform/bundle/Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

namespace quiven {

namespace {

void logError(const std::string& message) { Logger::shared().logError(message, LogCategory::epd); }

// The file's bytes, or the reason they could not be read.
std::optional<QByteArray> readFile(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString().toStdString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // A failed read may still return an array, so only the file's error state tells an empty file
    // from a broken read.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString().toStdString();
        return std::nullopt;
    }
    return data;
}

std::optional<QString> utf8Text(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion runs when the result becomes a QString, so hasError() has meaning only after
    // this line.
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString withoutLeadingComments(QString text)
{
    // No options: "^" is the start of the whole text only.
    static const auto* pattern = new QRegularExpression(QStringLiteral("^\\s*/\\*[\\s\\S]*?\\*/\\s*\\n?"));
    if (!pattern->isValid()) {
        logError("Regex error: " + pattern->errorString().toStdString());
        return text;
    }
    for (;;) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (!match.hasMatch())
            return text;
        text.remove(match.capturedStart(), match.capturedLength());
    }
}

}  // namespace

std::optional<EPDJSONValue> readJSONFile(const std::string& path)
{
    std::string error;
    const std::optional<QByteArray> data = readFile(path, &error);
    if (!data) {
        logError("Error reading or parsing " + path + " to JSON: " + error);
        return std::nullopt;
    }
    const std::optional<QString> text = utf8Text(*data);
    if (!text) {
        logError("Failed to convert JSON data to string");
        return std::nullopt;
    }
    // Text that came from UTF-8 always goes back to it, so the cleaned text needs no check.
    const QByteArray cleaned = withoutLeadingComments(*text).toUtf8();
    // The view borrows from `cleaned`, which must stay alive until decoding is done.
    auto value = decodeEPDJSONValue(std::string_view(cleaned.constData(), static_cast<size_t>(cleaned.size())));
    if (!value) {
        logError("Error reading or parsing " + path + " to JSON: " + value.error().describe());
        return std::nullopt;
    }
    return std::move(*value);
}

std::optional<std::string> readJSONString(const std::string& path)
{
    std::string error;
    const std::optional<QByteArray> data = readFile(path, &error);
    if (!data) {
        logError("Error reading or parsing " + path + " to String: " + error);
        return std::nullopt;
    }
    const std::optional<QString> text = utf8Text(*data);
    if (!text) {
        logError("Failed to convert JSON data to string");
        return std::nullopt;
    }
    return withoutLeadingComments(*text).toStdString();
}

std::optional<std::string> utf8String(std::string_view bytes)
{
    // Wraps the caller's bytes without copying them, which is enough for a check that ends with
    // this statement.
    const std::optional<QString> text = utf8Text(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    if (!text)
        return std::nullopt;
    return std::string(bytes);
}

std::string stripLeadingComments(const std::string& text)
{
    // Bytes that are not UTF-8 would be replaced here without notice, so check the text first, as
    // loadDeviceLayout does with utf8String.
    return withoutLeadingComments(QString::fromStdString(text)).toStdString();
}

const EPDJSONValue* valueAtKeyPath(std::string_view keyPath, const EPDJSONValue& value)
{
    const EPDJSONValue* current = &value;
    for (std::string_view key : dottedPieces(keyPath)) {
        const EPDJSONValue::Dictionary* members = current->dictionaryValue();
        if (!members)
            return nullptr;
        // A key that itself contains a full stop cannot be reached, since the path was split
        // there. The result points into the map and lasts only until that member is removed or
        // replaced.
        const auto it = members->find(std::string(key));
        if (it == members->end())
            return nullptr;
        current = &it->second;
    }
    return current;
}

const EPDJSONValue* resolveValue(std::string_view keyPath, const EPDJSONValue* element,
                                 const EPDJSONValue& propValues, const EPDJSONValue& declValues)
{
    // A member holding JSON null counts as found and hides a value at the same path in the later
    // sources.
    if (element)
        if (const EPDJSONValue* found = valueAtKeyPath(keyPath, *element))
            return found;
    if (const EPDJSONValue* found = valueAtKeyPath(keyPath, propValues))
        return found;
    return valueAtKeyPath(keyPath, declValues);
}

std::optional<std::string> bundleURL(const std::string& resource)
{
    // Splits at the last full stop: "decl.0.json" gives the name "decl.0" and the extension
    // "json"; without one the extension is empty.
    const size_t dot = resource.rfind('.');
    const std::string name = dot == std::string::npos ? resource : resource.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : resource.substr(dot + 1);
    std::optional<std::string> path = platform::bundle::pathForResource(name, extension);
    if (!path)
        logError("File not found: " + resource);
    return path;
}

}  // namespace quiven
