// The About panel's content: the application's version and build, the installed storage
// driver's version and build, and the copyright line, read afresh each time the panel is about
// to appear. A value that is missing leaves its line as it was. Main thread only.
#pragma once

#include "ui/kit/ViewController.h"

#include <string>

class QLabel;

namespace quiven::shell {

class AboutViewController : public ViewController {
public:
    explicit AboutViewController(QWidget* parent = nullptr);

    // Registers the panel's scene (storyboard aboutController, scene aboutWindowController).
    static void registerScene();

    // "Utility v%@ (%@)" and "Driver v%@ (%@)": short version, then build.
    const std::string appVerString;
    const std::string kextVerString;
    QLabel* appVersion = nullptr;
    QLabel* appBuild = nullptr;
    QLabel* kextVersion = nullptr;
    QLabel* kextBuild = nullptr;
    QLabel* copyright = nullptr;

    // Fills the five lines (public so that the panel can be filled without being shown).
    void fill();

protected:
    void viewWillAppear() override;
};

}  // namespace quiven::shell
