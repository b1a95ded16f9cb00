// The keychain debug window's content: the button "Refresh project states", the error line in red
// while there is one, and one row per project of the last successful refresh (its name, its id,
// whether its Kelvora record and key pair are present, and its "Delete" and "Dump" buttons), all
// in one padded section that does not scroll: rows beyond the bottom are cut off. Its state is
// KeychainDebugModel's and ends with the view.
#pragma once

#include "onboarding/pages/KeychainDebugModel.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quiven {

class UserAccountManager;

// One project's row.
class KeychainDebugRow : public QWidget {
public:
    KeychainDebugRow(const ProjectDTO& project, const ProjectSecurityState* state, QWidget* parent = nullptr);

    const std::string& projectId() const { return projectId_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* idLabel() const { return id_; }
    // "State unavailable", when the project has no state; else none.
    QLabel* unavailableLabel() const { return unavailable_; }
    // "Present" or "Missing", when the project has a state; else none.
    QLabel* kelvoraValue() const { return kelvora_; }
    QLabel* keyPairValue() const { return keyPair_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* dumpButton() const { return dump_; }

private:
    std::string projectId_;
    QLabel* name_;
    QLabel* id_;
    QLabel* unavailable_ = nullptr;
    QLabel* kelvora_ = nullptr;
    QLabel* keyPair_ = nullptr;
    QPushButton* delete_;
    QPushButton* dump_;
};

class KeychainDebugView : public QWidget {
public:
    explicit KeychainDebugView(std::shared_ptr<UserAccountManager> userAccountManager, QWidget* parent = nullptr);
    ~KeychainDebugView() override;

    KeychainDebugModel& model() { return model_; }

    // The buttons' actions.
    void refreshProjectStates() { model_.refreshProjectStates(); }
    void deleteKeychainData(const ProjectDTO& project) { model_.deleteKeychainData(project); }
    void dumpKeychainData(const ProjectDTO& project) { model_.dumpKeychainData(project); }

    QPushButton* refreshButton() const { return refresh_; }
    QLabel* errorLabel() const { return error_; }
    // What the pane says while it lists no project.
    QLabel* emptyLabel() const { return empty_; }
    // The rows on show, top to bottom.
    std::vector<KeychainDebugRow*> rows() const;

private:
    void refreshShown();
    void rebuildRows();

    KeychainDebugModel model_;
    QPushButton* refresh_;
    QLabel* error_;
    QLabel* empty_;
    QWidget* rowsArea_;
    QVBoxLayout* rowsLayout_;
    std::vector<ProjectDTO> shownProjects_;
    KeychainDebugModel::StateTable shownStates_;
};

}  // namespace quiven
