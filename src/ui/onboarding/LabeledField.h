// The one single-line text entry of the onboarding steps: a plain or secure field whose title is
// its placeholder, bound to a text the step keeps and to the step's focus state, drawn with the
// thin rounded outline every onboarding field has (the same with and without focus). No label
// beside it. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;

namespace quiven {

// A value a step keeps and the views bound to it follow: every write that changes it tells each
// observer at once.
template <class T>
class BoundState {
public:
    using Observer = std::function<void(const T&)>;

    explicit BoundState(T value = T{}) : value_(std::move(value)) {}
    const T& value() const { return value_; }
    void set(T value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        const auto observers = observers_;
        for (const auto& [id, observer] : observers)
            observer(value_);
    }
    int observe(Observer observer)
    {
        observers_.emplace_back(++nextID_, std::move(observer));
        return nextID_;
    }
    void unobserve(int id) { std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; }); }

private:
    T value_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextID_ = 0;
};

// The autofill hint of a field, which becomes its input-method hints here.
enum class TextContentType { username, password, newPassword, emailAddress, givenName, familyName, organizationName, name };

// The placeholder: a localisation key looked up in the string table, or a text shown as it is.
struct LabeledFieldTitle {
    enum class Kind { localizedKey, string };
    Kind kind = Kind::string;
    QString text;

    static LabeledFieldTitle localizedKey(QString key) { return {Kind::localizedKey, std::move(key)}; }
    static LabeledFieldTitle string(QString text) { return {Kind::string, std::move(text)}; }
    QString shown() const;
};

// The field without its identifier type: the entry, its outline and the focus tie by callbacks.
class LabeledFieldBase : public QWidget {
public:
    QLineEdit* edit() const { return edit_; }
    bool isSecure() const { return secure_; }
    // The given hint, else the password hint for a secure field and none for a plain one.
    std::optional<TextContentType> contentType() const { return contentType_; }
    QString placeholder() const;

    static constexpr int padding = 8;
    static constexpr qreal cornerRadius = 8;
    // The outline: the secondary text colour at half its opacity.
    static QColor outlineColor();

protected:
    LabeledFieldBase(const LabeledFieldTitle& title, bool isSecure, std::optional<TextContentType> contentType,
                     QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The step's focus state: this field took the keyboard focus, or lost it.
    virtual void focusTaken() = 0;
    virtual void focusGiven() = 0;
    void followFocus(bool focused);

private:
    QLineEdit* edit_;
    bool secure_;
    std::optional<TextContentType> contentType_;
};

template <class ID>
class LabeledField : public LabeledFieldBase {
public:
    using Text = std::shared_ptr<BoundState<QString>>;
    using Focus = std::shared_ptr<BoundState<std::optional<ID>>>;

    LabeledField(QString title, bool isSecure, std::optional<TextContentType> contentType, Text text, ID fieldID,
                 Focus focus, QWidget* parent = nullptr)
        : LabeledField(LabeledFieldTitle::string(std::move(title)), isSecure, contentType, std::move(text),
                       std::move(fieldID), std::move(focus), parent)
    {
    }
    LabeledField(LabeledFieldTitle title, bool isSecure, std::optional<TextContentType> contentType, Text text,
                 ID fieldID, Focus focus, QWidget* parent = nullptr)
        : LabeledFieldBase(title, isSecure, contentType, parent),
          text_(std::move(text)),
          fieldID_(std::move(fieldID)),
          focus_(std::move(focus))
    {
        bindText();
        focusObserver_ = focus_->observe([this](const std::optional<ID>& id) { followFocus(id == fieldID_); });
    }
    ~LabeledField() override
    {
        text_->unobserve(textObserver_);
        focus_->unobserve(focusObserver_);
    }

    const ID& fieldID() const { return fieldID_; }

protected:
    void focusTaken() override { focus_->set(fieldID_); }
    void focusGiven() override
    {
        // Only this field's own claim is withdrawn; another field that took over keeps it.
        if (focus_->value() == fieldID_)
            focus_->set(std::nullopt);
    }

private:
    void bindText();

    Text text_;
    ID fieldID_;
    Focus focus_;
    int textObserver_ = 0;
    int focusObserver_ = 0;
};

// Shared between the identifier types: the entry writes the step's text, the text fills the entry.
void bindFieldText(QLineEdit* edit, BoundState<QString>& text, int& observer);

template <class ID>
void LabeledField<ID>::bindText()
{
    bindFieldText(edit(), *text_, textObserver_);
}

}  // namespace quiven
