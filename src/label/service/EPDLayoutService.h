// The label layout service: it owns one label renderer and everything loaded into it or kept
// beside it (the layouts the editor offers, "Device" first and then the built-in ones of the
// resources' grid folder, the declarations and property documents, the font buffers), and it is
// the one place where label resources and label commands reach a device.
//
// Its members run on the main thread, which stands for the service's actor: every renderer call
// is made there (asserted), and the device sends are tasks that suspend without blocking and
// resume there once the driver client's queue has answered. While a task waits, other members
// may run. Made only by create(); the tasks keep the service alive while they run. Apart from the
// three sends nothing throws: a failure is logged once in category "epd" and skipped.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "labelengine/epd.h"
#include "label/service/EPDDeviceCommands.h"
#include "label/service/EPDJSONValue.h"
#include "label/service/EPDLayout.h"
#include "label/service/EPDWidgetKind.h"
#include "label/service/SimplePointerHandler.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

class DriverClient;

class EPDLayoutService : public std::enable_shared_from_this<EPDLayoutService> {
public:
    using Layouts = std::vector<std::shared_ptr<EPDLayout>>;
    using Grids = std::vector<std::shared_ptr<EPDGrid>>;
    using Bytes = std::vector<uint8_t>;
    template <class T>
    using Sent = QCoro::Task<std::expected<T, LocalizedError>>;
    using WidgetVisit = void (*)(epd*, epd_widget*, void*);

    // The label's fonts by renderer font id; each is the resource "font.<id>" of type "epd" at
    // the top of the resources.
    enum class EPDFonts : uint32_t { title = 0, subtitle = 1, body = 2, small = 3, tiny = 4, code = 5, icon = 6 };
    static const std::array<EPDFonts, 7>& allFonts();
    // None above 6.
    static std::optional<EPDFonts> font(uint32_t rawValue);
    // "font.<id>".
    static std::string resourceName(EPDFonts font);

    // A service with a stopped 240 x 146 renderer over the display-less driver table, no layouts
    // and null documents; its fonts are loaded by a block it queues on the main thread, so they
    // arrive after this returns. Any thread, before the service is shared.
    static std::shared_ptr<EPDLayoutService> create();
    // Ends the renderer before it releases the font buffers the renderer reads.
    ~EPDLayoutService();
    EPDLayoutService(const EPDLayoutService&) = delete;
    EPDLayoutService& operator=(const EPDLayoutService&) = delete;

    // ---- state (main thread)
    const std::string gridFolderName = "grid";
    // After a load: "Device" first, then the built-in layouts; empty while a load runs.
    const Layouts& layouts() const { return layouts_; }
    // The grids saved on the device that the last load found damaged (not text, or not a grid
    // document): left out of its layout, which the tab says.
    const std::vector<EPDGridID>& damagedDeviceGrids() const { return damagedDeviceGrids_; }
    std::vector<std::string> layoutNames() const;
    // The renderer's property document as last read back from it; null at first.
    const EPDJSONValue& propValues() const { return propValues_; }
    // The declarations last taken from the device or from the resources; null at first.
    const EPDJSONValue& declValues() const { return declValues_; }
    const std::optional<std::string>& currentLayoutName() const { return currentLayoutName_; }
    // Null only when the renderer could not be made.
    epd* ed() const { return ed_; }
    // The buffers of the fonts the renderer accepted, by font id.
    const std::map<uint32_t, SimplePointerHandler>& epdFonts() const { return epdFonts_; }
    const epd_device_ops& ops() const { return ops_; }
    const WidgetVisit widgetSize;

    // ---- layouts (main thread)
    // Reads the device's declarations (type 2, gid 0) and then its four state grids (type 1,
    // gid 0 to 3), one after the other, sets the device's properties in the renderer and reads
    // the renderer's properties back last; returns the "Device" layout followed by the built-in
    // ones. No failure reaches the caller: each is logged and skipped.
    QCoro::Task<Layouts> loadLayouts(std::string fguid, std::shared_ptr<DriverClient> dataSource);
    // The device's declarations into the renderer and into declValues, else the built-in ones;
    // then the device's properties, on every path once and last.
    QCoro::Task<void> loadDeviceDeclarations(std::string fguid, std::shared_ptr<DriverClient> dataSource);
    // The "Device" layout of the grids that read and decode, by grid number; loads nothing into
    // the renderer.
    QCoro::Task<std::shared_ptr<EPDLayout>> loadDeviceLayout(std::string fguid, std::shared_ptr<DriverClient> dataSource);
    // One layout per folder of the grid folder, in name order; hidden entries are skipped.
    Layouts bundleLayouts();
    // The grids of the files of one layout folder (relative to the resources), in name order.
    Grids bundleGrids(const std::string& relativePath);
    // The resource folder with the relative path appended, checked for nothing; none when there
    // is no resource folder.
    std::optional<std::string> gridFolderURL(const std::string& relativePath) const;
    // True when the path names an existing folder.
    bool isDirectory(const std::string& path) const;

    // ---- device sends (main thread). The resource calls give the bytes whenever the
    // completion brings some, even beside an error; else its error; else the error of the empty
    // domain with code 0. They log nothing.
    Sent<Bytes> send(DeviceReadCommand command, std::shared_ptr<DriverClient> dataSource);
    Sent<Bytes> send(DeviceWriteCommand command, std::shared_ptr<DriverClient> dataSource);
    // The rule on one completion's answer.
    static std::expected<Bytes, LocalizedError> resourceResult(std::optional<Bytes> bytes,
                                                               std::optional<LocalizedError> error);
    // Logs "<title>: Success" at debug level, or "<title>: Error <description>" and gives that
    // error.
    template <DeviceLabelCommand C>
    Sent<void> send(const C& command, std::shared_ptr<DriverClient> dataSource)
    {
        return sendLabel(command.title, command.fguid, command.op, command.arg, std::move(dataSource));
    }

    // ---- properties (main thread)
    // Sets the "qvn.*" properties from the device's firmware and space records and its running
    // hosts; "qvn.sync" always. An absent record or field leaves its properties as they are.
    void applyDeviceProperties(const std::string& fguid, DriverClient& dataSource);
    // "<v / 10^12>T" above 999,999,999,999, else "<v / 10^9>G", truncated.
    static std::string capacityText(int64_t value);
    // A text property through the renderer.
    void setPropString(const std::string& name, const std::string& value);
    // The renderer's property document, encoded into one memory page, into propValues; left as
    // it is when the text does not fit or does not decode.
    void loadPropValues();

    // ---- grids in the renderer (main thread); nothing happens without a renderer
    // The grid's picture as P5 PGM after its folded text replaced its state's grid in the
    // renderer; none, with the renderer untouched, for a grid without text.
    std::optional<Bytes> render(const EPDGrid& grid);
    // The state's grid as the only shown one, drawn and exported: "P5\n240 146\n255\n" and one
    // byte per pixel.
    std::optional<Bytes> redraw(EPDGridID gridID);
    // Frees the renderer grid of every state the layout has, then loads those with text; the
    // other states keep what they held. currentLayoutName becomes the layout's name.
    void loadLayout(const EPDLayout& layout);
    // The same load by the name the Label tab's selection uses.
    void loadLayoutGrids(const EPDLayout& layout) { loadLayout(layout); }
    // Frees the grid of every state of every known layout; currentLayoutName stays.
    void clearGrids();
    // Both only while the renderer is stopped. A grid that does not decode ("Error decoding grid
    // JSON: <code>") or load ("Error loading grid: <code>") is logged and stays empty.
    void freeGrid(EPDGridID gridID);
    void loadGrid(EPDGridID gridID, const std::string& json);
    // Every tight "text":"..." value folded (up to its first quote); all other bytes in place.
    static std::string foldTextValues(const std::string& json);
    // Accents and other combining marks removed (canonical decomposition, marks dropped,
    // recomposed).
    static std::string foldText(std::string_view text);
    // In-place edits of one named widget of a state's grid, redrawn when the edit's bracket
    // closes; a name the grid lacks changes nothing.
    void setWidgetText(const std::string& text, const std::string& name, EPDGridID gridID);
    // The element's "text" in every grid of the current layout (grid JSON and text alike), then
    // the widget in all four states whether or not a layout is current.
    void setWidgetTextInAllGrids(const std::string& text, const std::string& name);
    // Base64 text of an EpPx pixmap or of a PGM image.
    void setWidgetPixmap(const Bytes& data, const std::string& name, EPDGridID gridID);
    void setWidgetKind(EPDWidgetKind kind, const std::string& name, EPDGridID gridID);
    void setWidgetValue(int64_t value, const std::string& name, EPDGridID gridID);
    // The tracker forgets the grid's sizes, then the renderer's walk reports each widget of it
    // (recorded through the main queue).
    void updateWidgetSizes(EPDGridID gridID);

    // ---- resources (main thread)
    void loadFonts();
    // Keeps the buffer only when the renderer accepts it; a new buffer for an id releases the
    // previous one once the renderer holds the new one.
    void loadFont(const std::string& path, uint32_t id);
    // The resources' grid/decl.0.json into the renderer and, when it decodes, into declValues;
    // nothing when the file is missing.
    void loadBundleDeclarations();

private:
    EPDLayoutService();
    Sent<void> sendLabel(std::string title, std::string fguid, uint32_t op, uint32_t arg,
                         std::shared_ptr<DriverClient> dataSource);
    template <class Change>
    void editWidget(const std::string& name, EPDGridID gridID, Change change);
    Sent<Bytes> sendResource(const char* name, std::function<void(std::function<void(std::optional<Bytes>, std::optional<LocalizedError>)>)> start);

    Layouts layouts_;
    std::vector<EPDGridID> damagedDeviceGrids_;
    EPDJSONValue propValues_;
    EPDJSONValue declValues_;
    std::optional<std::string> currentLayoutName_;
    epd* ed_ = nullptr;
    std::map<uint32_t, SimplePointerHandler> epdFonts_;
    epd_device_ops ops_;
};

}  // namespace quiven
