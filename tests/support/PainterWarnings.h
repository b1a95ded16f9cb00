// A painter's warning fails the running test: a paint begun inside another one's, or an effect
// that finds no painter, leaves a picture broken or empty where a person would look at it.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace quiven::test {

inline bool isPainterWarning(const QString& message)
{
    return message.startsWith(QLatin1String("QPainter")) || message.startsWith(QLatin1String("QWidgetEffectSourcePrivate"));
}

// Installed once for the process; what else is logged goes on to the handler before it.
inline void failOnPainterWarnings()
{
    static QtMessageHandler previous = nullptr;
    static const bool installed = [] {
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtWarningMsg && isPainterWarning(message))
                ADD_FAILURE() << "painter warning: " << message.toStdString();
            if (previous)
                previous(type, context, message);
        });
        return true;
    }();
    (void)installed;
}

}  // namespace quiven::test
