// A view controller whose view is one SummaryPane, optionally with one button below it that ends
// the sheet the view is shown in: the small views and sheets until their full content exists.
// Subclasses fill the pane in refresh(), which runs when the view loads and each time it appears.
#pragma once

#include "ui/kit/ViewController.h"

#include <optional>

namespace quiven {

class SummaryPane;

class SummaryViewController : public ViewController {
public:
    QString headline() const;
    QString detail() const;

protected:
    // With a button title, the button is the default one and ends the sheet with response 1.
    explicit SummaryViewController(std::optional<QString> buttonTitle = std::nullopt, QWidget* parent = nullptr);

    // Fills the pane; nothing happens before the view is loaded.
    virtual void refresh() = 0;
    SummaryPane* pane() const { return pane_; }

    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    std::optional<QString> buttonTitle_;
    SummaryPane* pane_ = nullptr;
};

}  // namespace quiven
