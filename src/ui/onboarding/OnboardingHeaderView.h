// The band at the top of the onboarding page while a device is set up: the model's picture at
// the leading side, beside it the model's set-up title, its name and the device's GUID (the only
// text the user can select). Everything but the GUID follows from the model.
#pragma once

#include "foundation/DeviceType.h"

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace quiven {

class OnboardingHeaderView : public QWidget {
public:
    OnboardingHeaderView(QString deviceFguid, DeviceType deviceType, QWidget* parent = nullptr);

    // A new device or model shows at once.
    void setDevice(QString deviceFguid, DeviceType deviceType);
    const QString& deviceFguid() const { return deviceFguid_; }
    DeviceType deviceType() const { return deviceType_; }

    // "dorvexFlat", "tessukFlat"; none for an unknown model.
    static std::optional<QString> imageName(DeviceType type);
    // "Dorvex Setup", "Tessuk Setup", "No Device Found" (localised).
    static QString title(DeviceType type);
    // "Dorvex", "Tessuk", "No Device" (localised).
    static QString modelName(DeviceType type);

    QLabel* pictureLabel() const { return picture_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* modelNameLabel() const { return modelName_; }
    QLabel* guidLabel() const { return guid_; }

    // The band's height; the picture is never taller.
    static constexpr int bandHeight = 68;

private:
    void rebuild();

    QString deviceFguid_;
    DeviceType deviceType_;
    QLabel* picture_;
    QLabel* title_;
    QLabel* modelName_;
    QLabel* guid_;
};

}  // namespace quiven
