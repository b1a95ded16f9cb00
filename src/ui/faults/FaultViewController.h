// The fault window's content: the current page's title, time, priority and wording, the page
// counter with its previous and next buttons, the page's action button, the more-info button
// that opens the fault's help link, and OK. Its window is the scene "FaultWindowController" of
// the interface "FaultController", shown as a sheet by its callers. Main thread.
#pragma once

#include "faultwindow/model/FaultViewModel.h"
#include "ui/kit/ViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QPushButton;

namespace quiven {

class FaultViewController : public ViewController {
public:
    explicit FaultViewController(QWidget* parent = nullptr);
    ~FaultViewController() override;

    // Registers the window's scene with the storyboard manager (once at start).
    static void registerScene();
    // The window to present as a sheet, on the first page; none when the scene cannot be made or
    // there are no pages. Neither shown nor raised. The window deletes itself once it has ended.
    static QDialog* show(std::vector<FaultViewConfig> faultViewConfigs, std::optional<std::string> deviceName);

    FaultViewModel* vm() const { return vm_.get(); }
    void setVm(std::unique_ptr<FaultViewModel> vm);

    // Writes every view from the model; every text empty without one.
    void updateUI();

    // The buttons' actions.
    void okButtonClicked();
    void nextButtonTapped();
    void previousButtonTapped();
    void secondaryButtonTapped();
    void moreInfoButtonClicked();

    // The views, for the window's tests.
    QLabel* faultTime() const { return faultTime_; }
    QLabel* faultPriority() const { return faultPriority_; }
    QLabel* faultInfo() const { return faultInfo_; }
    QLabel* faultDetectedTitle() const { return faultDetectedTitle_; }
    QLabel* nbrFaults() const { return nbrFaults_; }
    QPushButton* prevButton() const { return prevButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* secondaryButton() const { return secondaryButton_; }
    QPushButton* moreInfoButton() const { return moreInfoButton_; }
    QPushButton* okButton() const { return okButton_; }

    // The sheet's response for OK; the action button ends it with kPlainEnd.
    static constexpr int kOK = 1;
    static constexpr int kPlainEnd = 0;

protected:
    void viewWillAppear() override;

private:
    // The sheet this view is shown in, while it is shown as one.
    QDialog* attachedSheet() const;

    QPointer<QLabel> faultTime_, faultPriority_, faultInfo_, faultDetectedTitle_, nbrFaults_;
    QPointer<QPushButton> prevButton_, nextButton_, secondaryButton_, moreInfoButton_, okButton_;
    std::unique_ptr<FaultViewModel> vm_;
};

}  // namespace quiven
