/*
 * Fills a device row from its parts: a missing product text is replaced by a localised
 * placeholder, and the fault flag is turned into an icon colour and not kept, so a later fault
 * change needs a new item or a new colour.
 */
#include "ui/kit/devicelist/DeviceItem.h"

#include "foundation/L10n.h"
#include "ui/kit/QuivenColor.h"

namespace quiven {

DeviceItem::DeviceItem(std::optional<QString> iconName, bool hasFault, std::optional<QString> skuName, QString name,
                       QString fguid, QString firmware, RegistrationStatus registrationStatus)
    : skuName(skuName ? std::move(*skuName) : QString::fromStdString(L10n::text("DEVICE_ITEM_NO_SKU", "No SKU Found", ""))),
      name(std::move(name)),
      fguid(std::move(fguid)),
      firmware(std::move(firmware)),
      registrationStatus(std::move(registrationStatus)),
      iconName_(std::move(iconName)),
      iconColor_(QuivenColor(hasFault ? QuivenColor::Case::Peru : QuivenColor::Case::Olive).qColor())
{
}

}  // namespace quiven
