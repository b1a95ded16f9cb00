/*
 * Wraps a widget made by the caller in a padded container and makes that container the action's
 * default widget, which the action then owns.
 */
#include "ui/kit/ContentViewMenuItem.h"

#include <QtWidgets/QVBoxLayout>

namespace quiven {

ContentViewMenuItem::ContainerView::ContainerView(bool acceptsFirstResponder)
    : acceptsFirstResponder_(acceptsFirstResponder)
{
    setFocusPolicy(acceptsFirstResponder ? Qt::StrongFocus : Qt::NoFocus);
}

ContentViewMenuItem::ContentViewMenuItem(const QString& title, const QKeySequence& keyEquivalent,
                                         bool acceptsFirstResponder, EdgeInsets insets, const Content& content,
                                         const Configure& configure, QObject* parent)
    : QWidgetAction(parent), container_(new ContainerView(acceptsFirstResponder)), hosting_(content ? content() : nullptr)
{
    setText(title);
    setShortcut(keyEquivalent);
    // With no content function, or one that returns null, an empty widget stands in, so the layout
    // and the configure step have a widget to work on.
    if (hosting_ == nullptr)
        hosting_ = new QWidget;
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(insets.left, insets.top, insets.right, insets.bottom);
    layout->setSpacing(0);
    layout->addWidget(hosting_);
    setDefaultWidget(container_);
    // Runs last, when the view already sits in the container's layout.
    if (configure)
        configure(hosting_);
}

}  // namespace quiven
