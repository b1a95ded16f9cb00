// The pieces the portable model's setting panels share: the switch (painted; its knob springs to
// the new side), the spring those panels animate their changes with, and the first row of each
// panel (the header in a 90-pt column, the switch, then space).
#pragma once

#include <QtWidgets/QAbstractButton>

#include <functional>

class QFont;
class QLabel;
class QVariantAnimation;

namespace quiven {

// A spring of 0.4 s response and 0.7 damping fraction, as a progress curve from 0 to 1 that
// overshoots a little and settles; springDuration is when it has settled.
double springProgress(double seconds);
inline constexpr int springDurationMs = 640;
// Animates from `from` to `to` along the spring, calling `apply` with each value (and `to` last).
// The animation belongs to the owner and replaces the owner's previous one under the same name.
void springAnimate(QObject* owner, const char* name, double from, double to, std::function<void(double)> apply);

// A checkable switch: a rounded track, black while on, with a white knob. Only the user's
// clicks emit clicked(); setChecked() moves the knob without telling anyone.
class SettingSwitch : public QAbstractButton {
public:
    explicit SettingSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the knob is drawn: 0 at the off side, 1 at the on side.
    double knobPosition() const { return knob_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;

private:
    void moveKnob();
    double knob_ = 0;
};

// The width of the panels' header column in the header font: 90 pt, or what the widest of the
// three titles needs.
int headerColumnWidth(const QFont& font);

// The panel's first row: the header (the key's text in the panel header style, dark grey, in the
// header column), the switch, then space. The header is returned through `header`.
QWidget* switchRow(const char* key, SettingSwitch* toggle, QLabel** header, QWidget* parent);

}  // namespace quiven
