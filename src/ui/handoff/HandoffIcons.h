// The pictures of the hand-over rows: the application's icon (54 by 54 points), the caution
// badge (27 by 27) and the row's picture, which lays the badge over the icon's bottom-trailing
// corner, 6 points further out, for sessions that failed or wait for a retry decision.
#pragma once

#include <QtWidgets/QWidget>

namespace quiven {

class AppIcon : public QWidget {
public:
    static constexpr int kSide = 54;
    explicit AppIcon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CautionIcon : public QWidget {
public:
    static constexpr int kSide = 27;
    explicit CautionIcon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The icon, with the badge when asked. It is as wide as the icon and the badge's overhang, so the
// badge is not cut; the row's spacing after it takes the overhang back.
class HandoffSessionPicture : public QWidget {
public:
    static constexpr int kBadgeOffset = 6;
    explicit HandoffSessionPicture(bool badge, QWidget* parent = nullptr);

    bool hasBadge() const { return caution_ != nullptr && !caution_->isHidden(); }
    void setBadge(bool badge);
    // Where the badge stands, in the picture's coordinates.
    static QRect badgeRect();

private:
    CautionIcon* caution_ = nullptr;
};

}  // namespace quiven
