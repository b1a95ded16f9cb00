// The one Qt application object a test process needs (QCoreApplication, QGuiApplication, ...),
// made on first call and kept until the process ends; a painter's warning fails the running test.
#pragma once

#include "support/PainterWarnings.h"

#include <QtCore/QCoreApplication>

namespace quiven::test {

template <class Application>
void ensureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "quiven-test";
    static char* argv[] = {name, nullptr};
    static Application app(argc, argv);
    failOnPainterWarnings();
}

// The same, never destroyed: a widgets application made static is torn down at exit after
// Qt's own statics (its input devices outlive the platform plugin), which crashes the process.
template <class Application>
void ensureKeptQtApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "quiven-test";
    static char* argv[] = {name, nullptr};
    new Application(argc, argv);
    failOnPainterWarnings();
}

}  // namespace quiven::test
