// One tile of the logo editor's grid: an action (a symbol in a grey circle over its title) or
// a built-in icon, scaled to fit. The whole tile is the button; it is never selected or
// disabled. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>

#include <functional>
#include <variant>

namespace quiven {

enum class LogoEditorActionType { addImage, removeImage };

// "plus", "multiply".
QString symbolName(LogoEditorActionType type);
// "Add", "Remove", localised.
QString title(LogoEditorActionType type);

struct LogoEditorButtonType {
    struct Action {
        LogoEditorActionType type;
        std::function<void()> action;
    };
    struct Image {
        QString name;
        std::function<void()> action;
    };
    std::variant<Action, Image> value;

    static LogoEditorButtonType action(LogoEditorActionType type, std::function<void()> run)
    {
        return {Action{type, std::move(run)}};
    }
    static LogoEditorButtonType image(QString name, std::function<void()> run) { return {Image{std::move(name), std::move(run)}}; }
};

class LogoEditorButtonView : public QAbstractButton {
public:
    explicit LogoEditorButtonView(LogoEditorButtonType buttonType, QWidget* parent = nullptr);

    const LogoEditorButtonType& buttonType() const { return buttonType_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintAction(QPainter& painter, const LogoEditorButtonType::Action& action);
    void paintImage(QPainter& painter, const LogoEditorButtonType::Image& image);

    LogoEditorButtonType buttonType_;
};

}  // namespace quiven
