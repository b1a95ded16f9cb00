// The one rule for a new container or device password, and the sentence that tells the user it.
#pragma once

#include <QtCore/QString>

#include <string>

namespace quiven {

// True when the password has 8 to 32 characters (user-perceived characters: a letter with its
// combining marks or an emoji counts once) and at least one ASCII digit, one ASCII capital and
// one ASCII small letter. Any other character counts toward the length and satisfies no class.
// Pure; any thread.
bool passwordCheck(const QString& password);

// "PASSWORD_CHECK_REQUIREMENTS", looked up once.
const std::string& passwordCheckRequirements();

}  // namespace quiven
