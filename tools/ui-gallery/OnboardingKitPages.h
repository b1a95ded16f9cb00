// The gallery's page of the onboarding window's controls, each in its states, on the window's
// dark backdrop and card.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> onboardingKitPage();

}  // namespace quiven::gallery
