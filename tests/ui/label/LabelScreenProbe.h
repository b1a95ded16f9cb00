// How the Label tab's screen tests act on it and wait for it: a click on a tile, and the wait
// until every grid editor on screen has laid out its overlay (only then can it export).
#pragma once

#include "support/ProcessEventsUntil.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/EPDView.h"
#include "ui/label/core/EPDViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointF>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace labelui {

// A single left click in the middle of the widget.
inline void tap(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// The editor is shown, no device work runs, and every grid editor has drawn its overlay.
inline bool editorsDrawn(const quiven::EPDView& view, const quiven::EPDViewModel& model)
{
    return quiven::test::processEventsUntil(
        [&] {
            if (model.viewState() != quiven::EPDViewModel::ViewState::ready || !model.isIdle())
                return false;
            for (const auto& c : view.gridCells())
                if (!c.editor || c.editor->needsLayout() || !c.editor->rootGridWidget())
                    return false;
            return true;
        },
        std::chrono::seconds(60));
}

}  // namespace labelui
