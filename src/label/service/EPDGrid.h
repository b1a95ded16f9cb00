// One grid document of a label layout: the state it draws, the name it came by, its JSON text
// (what the renderer loads) and the same text decoded (what the application reads and edits).
// Shared: the layout, the editor's views and the layout service hold one record, and a change
// made through one holder is seen by all.
#pragma once

#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"

#include <memory>
#include <optional>
#include <string>

namespace quiven {

class EPDGrid {
public:
    // A record with a name and a state only; its creator fills `layout` and `widgets`.
    EPDGrid(std::string fileName, EPDGridID gridID) : fileName(std::move(fileName)), gridID(gridID) {}
    static std::shared_ptr<EPDGrid> make(std::string fileName, EPDGridID gridID)
    {
        return std::make_shared<EPDGrid>(std::move(fileName), gridID);
    }

    // A resource file's last path component, the grid number ("0" to "3") for a grid read
    // from the device, empty for a placeholder.
    std::string fileName;
    EPDGridID gridID;
    // The document's JSON text.
    std::optional<std::string> layout;
    // The document decoded: a dictionary of its elements by name; absent while the text does
    // not decode.
    std::optional<EPDJSONValue> widgets;
};

}  // namespace quiven
