// The kit's table: a view-based table that tells an additional delegate of double clicks, and
// the class operations that make the usual cells of the application's tables.
#pragma once

#include "ui/kit/Image.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <functional>
#include <optional>

namespace quiven {

class QuivenTableCellButtonView;
class QuivenTableCellTwoTextFieldView;
class QuivenTableViewDelegate;

class QuivenTableView : public ViewBasedTableView {
public:
    // Made in code: its own double action reports double clicks; the platform's background.
    explicit QuivenTableView(QWidget* parent = nullptr);
    // Made as part of a window's layout: the Eerie background and no double action until its
    // owner sets one.
    struct FromLayout {};
    explicit QuivenTableView(FromLayout, QWidget* parent = nullptr);

    // Not owned; it must outlive the table or be cleared first.
    QuivenTableViewDelegate* additionalDelegate() const { return additionalDelegate_; }
    void setAdditionalDelegate(QuivenTableViewDelegate* delegate) { additionalDelegate_ = delegate; }

    // The double action: tells the additional delegate, when there is one, the clicked row.
    virtual void didDoubleSelectRow();

    // A reused two-text cell of the identifier, or a new one; both texts set and read-only.
    static QuivenTableCellTwoTextFieldView* makeTwoTextFieldCell(ViewBasedTableView& tableView, const QString& identifier,
                                                                 const QString& topText, const QString& bottomText);
    // A reused cell of the identifier (any kind: its standard text field, if any, gets the text),
    // or a new text cell; the text read-only.
    static TableCellView* makeTextCell(ViewBasedTableView& tableView, const QString& identifier, const QString& text,
                                       const QString& placeholder);
    // Always a new cell of the size, with an image-only button of the application image.
    static QuivenTableCellButtonView* makeImageButtonCell(ViewBasedTableView& tableView, const QString& identifier,
                                                          const QString& imageName, const QuivenColor& tint, double width,
                                                          double height, std::function<void()> action);
    // Always a new cell of the size, with a symbol-only button.
    static QuivenTableCellButtonView* makeSymbolButtonCell(ViewBasedTableView& tableView, const QString& identifier,
                                                           const QString& systemName,
                                                           std::optional<kit::SymbolConfiguration> symbolConfiguration,
                                                           const QuivenColor& tint, double width, double height,
                                                           std::function<void()> action);

private:
    QuivenTableViewDelegate* additionalDelegate_ = nullptr;
};

}  // namespace quiven
