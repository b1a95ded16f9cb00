// The small editor a text, time or ring element opens below itself: a title naming the kind, a
// "Change All" checkbox and one text field. Typing previews the text once it has rested for
// 300 ms; Return commits it at once. Every text leaves folded (accents removed, case kept) with
// the checkbox's value of that moment. It knows nothing of elements or grids: its host decides
// what the two callbacks do. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quiven {

// The editor's state: the typed text and the checkbox. Every change is announced to its
// observers, also when the value is the same.
class EPDTextEditorMenuViewModel {
public:
    EPDTextEditorMenuViewModel() = default;

    const QString& customText() const { return customText_; }
    void setCustomText(const QString& text);
    bool isChangeAllEnabled() const { return isChangeAllEnabled_; }
    void setIsChangeAllEnabled(bool enabled);

    void onCustomTextChange(std::function<void(const QString&)> observer) { textObservers_.push_back(std::move(observer)); }
    void onChangeAllChange(std::function<void(bool)> observer) { flagObservers_.push_back(std::move(observer)); }

private:
    QString customText_;
    bool isChangeAllEnabled_ = true;
    std::vector<std::function<void(const QString&)>> textObservers_;
    std::vector<std::function<void(bool)>> flagObservers_;
};

// One pending preview: its block runs once after the pause unless it is cancelled first.
class DebounceTask {
public:
    virtual ~DebounceTask() = default;
    virtual void cancel() = 0;
};

class EPDTextEditorMenuView : public QWidget {
public:
    using ViewModel = EPDTextEditorMenuViewModel;
    using PreviewChange = std::function<void(const std::string& text, bool changeAll)>;
    using Select = std::function<void(const std::string& text, bool changeAll)>;
    // Starts a pending preview; the default waits on a Qt timer of the application.
    using DebounceStarter = std::function<std::shared_ptr<DebounceTask>(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr std::chrono::milliseconds debounceDelay{300};

    // A pending preview outlives the view: a text typed just before Return or before the
    // popover closes still reaches didPreviewChange.
    EPDTextEditorMenuView(std::shared_ptr<ViewModel> viewModel, std::optional<QString> textValue,
                          PreviewChange didPreviewChange, Select didSelect, QWidget* parent = nullptr);
    ~EPDTextEditorMenuView() override;

    const std::shared_ptr<ViewModel>& viewModel() const { return viewModel_; }
    QLabel* titleLabel() const { return title_; }
    QLineEdit* textField() const { return field_; }
    QCheckBox* changeAllCheckbox() const { return changeAll_; }

    // The title: "Edit %@" with the kind's name, or with nothing.
    static QString title(const std::optional<QString>& textValue);
    // What leaves the editor: diacritics folded away, everything else as typed.
    static std::string folded(const QString& text);

    // Tests install their own; an empty starter restores the timer.
    static void setDebounceStarter(DebounceStarter starter);

private:
    void customTextChanged(const QString& text);
    void submit();

    std::shared_ptr<ViewModel> viewModel_;
    std::shared_ptr<DebounceTask> debounceTask_;
    std::optional<QString> textValue_;
    std::shared_ptr<PreviewChange> didPreviewChange_;
    Select didSelect_;
    QLabel* title_;
    QLineEdit* field_;
    QCheckBox* changeAll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quiven
