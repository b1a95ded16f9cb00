// What the layout service takes from the application's resources (the built-in layouts of the
// grid folder, the fonts at the top, the built-in declarations) and the renderer's properties
// read back as JSON.
#include "label/service/EPDLayoutService.h"

#include "driver/doc_json.h"
#include "label/service/EPDJSONFiles.h"
#include "label/service/EPDLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"

#include <QtCore/QFile>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quiven {

namespace fs = std::filesystem;

namespace {

// The folder's entries without the hidden ones, in name order (the order every listing here
// keeps); none with the reason when the folder cannot be listed.
std::optional<std::vector<fs::path>> visibleEntries(const std::string& folder, std::string* error)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        *error = ec.message();
        return std::nullopt;
    }
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() != '.')
            entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

std::optional<std::string> EPDLayoutService::gridFolderURL(const std::string& relativePath) const
{
    const std::string resources = platform::bundle::resourceDirectory();
    std::error_code ec;
    if (resources.empty() || !fs::is_directory(resources, ec))
        return std::nullopt;
    return (fs::path(resources) / relativePath).string();
}

bool EPDLayoutService::isDirectory(const std::string& path) const
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

EPDLayoutService::Layouts EPDLayoutService::bundleLayouts()
{
    platform::dispatch::Queue::main().assertCurrent();
    const std::optional<std::string> folder = gridFolderURL(gridFolderName);
    if (!folder) {
        logEPDError("Grid folder not found");
        return {};
    }
    std::string error;
    const auto entries = visibleEntries(*folder, &error);
    if (!entries) {
        logEPDError("Error listing folder contents: " + error);
        return {};
    }
    Layouts layouts;
    for (const fs::path& entry : *entries) {
        if (!isDirectory(entry.string()))
            continue;
        const std::string name = entry.filename().string();
        layouts.push_back(EPDLayout::make(name, bundleGrids(gridFolderName + "/" + name)));
    }
    return layouts;
}

EPDLayoutService::Grids EPDLayoutService::bundleGrids(const std::string& relativePath)
{
    platform::dispatch::Queue::main().assertCurrent();
    const std::optional<std::string> folder = gridFolderURL(relativePath);
    if (!folder)
        return {};
    std::string error;
    const auto entries = visibleEntries(*folder, &error);
    if (!entries) {
        logEPDError("Error getting files in " + relativePath + ": " + error);
        return {};
    }
    Grids grids;
    for (const fs::path& entry : *entries) {
        const std::string fileName = entry.filename().string();
        const std::optional<EPDGridID> state = epdGridIDFromFileName(fileName);
        if (!state) {
            logEPDError("Invalid file name format: " + fileName);
            continue;
        }
        auto grid = EPDGrid::make(fileName, *state);
        // Either may stay absent; the grid is kept all the same.
        grid->widgets = readJSONFile(entry.string());
        grid->layout = readJSONString(entry.string());
        grids.push_back(std::move(grid));
    }
    return grids;
}

void EPDLayoutService::loadFonts()
{
    platform::dispatch::Queue::main().assertCurrent();
    for (EPDFonts font : allFonts()) {
        const std::string name = resourceName(font);
        const std::optional<std::string> path = platform::bundle::pathForResource(name, "epd");
        if (!path) {
            logEPDError("File " + name + " not found in bundle");
            continue;
        }
        loadFont(*path, static_cast<uint32_t>(font));
    }
}

void EPDLayoutService::loadFont(const std::string& path, uint32_t id)
{
    platform::dispatch::Queue::main().assertCurrent();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        logEPDError("EPD font at path: " + path + " doesn't exist");
        return;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logEPDError("Error reading EPD font file at path " + path + ": " + file.errorString().toStdString());
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logEPDError("Error reading EPD font file at path " + path + ": " + file.errorString().toStdString());
        return;
    }
    SimplePointerHandler buffer;
    if (!buffer.load(data, epd_font_alignment()) || !buffer.mutablePointer())
        return;
    if (!ed_ || epd_load_font(ed_, int(id), buffer.mutablePointer(), buffer.size()) != 0) {
        logEPDError("Error loading EPD font at path: " + path);
        return;  // the buffer goes with the handler
    }
    // The renderer now reads the new buffer, so the one it replaces may go.
    epdFonts_[id] = std::move(buffer);
}

void EPDLayoutService::loadBundleDeclarations()
{
    platform::dispatch::Queue::main().assertCurrent();
    const std::optional<std::string> folder = gridFolderURL(gridFolderName);
    std::error_code ec;
    if (!folder || !fs::is_regular_file(fs::path(*folder) / "decl.0.json", ec))
        return;
    const std::string path = (fs::path(*folder) / "decl.0.json").string();
    bson doc{};
    bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, nullptr);
    const int code = bson_read_file(&doc, 0, nullptr, BSON_FORMAT_JSON, path.c_str());
    if (code != 0) {
        logEPDError("Error reading Properties: " + std::to_string(code));
        bson_fini(&doc);
        return;
    }
    if (ed_)
        if (const int loaded = epd_load_decl(ed_, &doc); loaded != 0)
            logEPDError("Error loading Properties: " + std::to_string(loaded));
    // Whether or not the renderer took them.
    if (std::optional<EPDJSONValue> value = readJSONFile(path))
        declValues_ = std::move(*value);
    bson_fini(&doc);
}

void EPDLayoutService::loadPropValues()
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    SimplePointerHandler buffer;
    if (!buffer.allocate(page, page))
        return;
    char* text = static_cast<char*>(buffer.mutablePointer());
    // The encoder has logged why when it fails (a text longer than the page among them).
    if (doc_encode_json(&ed_->ed_prop, text, page) != 0)
        return;
    // The text as encoded, without the NULs that fill the page: the encoder writes plain JSON,
    // so a single quote is a character of a value ("Anna's laptop") and stays one.
    const std::string_view json(text, strnlen(text, page));
    auto value = decodeEPDJSONValue(json);
    if (!value) {
        logEPDError(value.error().describe());
        return;
    }
    propValues_ = std::move(*value);
}

}  // namespace quiven
