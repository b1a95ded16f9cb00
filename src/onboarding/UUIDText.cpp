/*
 * Generates UUIDs through Qt, whose lower-case text is turned to capitals.
 */
#include "onboarding/UUIDText.h"

#include <QtCore/QUuid>

namespace quiven {

std::string newUUIDText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace quiven
