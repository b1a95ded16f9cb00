// A menu entry that shows a view of its own, placed inside a container with insets.
#pragma once

#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <functional>

namespace quiven {

class ContentViewMenuItem : public QWidgetAction {
public:
    struct EdgeInsets {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
    };

    // The item's view; it takes keyboard focus only when created to accept it.
    class ContainerView : public QWidget {
    public:
        explicit ContainerView(bool acceptsFirstResponder);
        bool acceptsFirstResponder() const { return acceptsFirstResponder_; }

    private:
        bool acceptsFirstResponder_;
    };

    using Content = std::function<QWidget*()>;
    using Configure = std::function<void(QWidget* hostingView)>;

    // Builds the content once; `configure` is then given it, in place.
    ContentViewMenuItem(const QString& title, const QKeySequence& keyEquivalent, bool acceptsFirstResponder,
                        EdgeInsets insets, const Content& content, const Configure& configure = {},
                        QObject* parent = nullptr);

    ContainerView* containerView() const { return container_; }
    QWidget* hostingView() const { return hosting_; }

private:
    ContainerView* container_;
    QWidget* hosting_;
};

}  // namespace quiven
