// A cell that shows an SSD's remaining life as one of the five lifespan images ("ssd_000" ...
// "ssd_100"), chosen from the SSD's percentage-used figure.
#pragma once

#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/table/TableCellView.h"

#include <optional>

namespace quiven {

class QuivenTableCellLifespanView : public TableCellView {
public:
    explicit QuivenTableCellLifespanView(QWidget* parent = nullptr);

    kit::ImageView* lifespanView() const { return lifespanView_; }

    // Called by the table once it made the cell: the image at its own size, centred or 6 pt in
    // from the leading edge; centred in the cell's height either way.
    virtual void setupConstraints(bool centered);
    virtual std::optional<kit::Image> lifespanImage(int percentUsed) const;
    virtual void setLifespan(int percentUsed);

    // The image name for a percentage used: remaining 0 "ssd_000", 1-25 "ssd_025", 26-50
    // "ssd_050", 51-75 "ssd_075", else "ssd_100" (a negative figure too).
    static QString lifespanImageName(int percentUsed);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeImage();

    kit::ImageView* lifespanView_;
    std::optional<bool> centered_;
};

}  // namespace quiven
