// The two texts of a progress bar view. Plain values: setting them announces nothing; the view
// reads them again at every step of its bar. Main thread only.
#pragma once

#include <QtCore/QString>

namespace quiven {

class ProgressBarViewModel {
public:
    QString title;    // the bar's label
    QString comment;  // the line under the bar
};

}  // namespace quiven
