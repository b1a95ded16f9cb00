// Run with QUIVEN_RESOURCES naming data/translated, whose strings table translates a few keys.
#include <gtest/gtest.h>

#include "cloud/core/CloudAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/ProjectsAPIError.h"

using namespace quiven;

TEST(TranslatedTexts, TheTableIsConsultedAndEnglishFillsTheGaps)
{
    EXPECT_EQ(CloudAPIError::noResponse("50% %@").errorDescription(), "Keine Antwort vom Server: 50% %@");
    EXPECT_EQ(CloudAPIError::noResponse("x").failureReason(), "No response received from server: x");
    // Only a text that is a format in English takes the carried text.
    EXPECT_EQ(CloudAPIError::invalidURL().failureReason(), "ungültige Adresse %@");
    EXPECT_EQ(DeviceAPIError(DeviceAPIError::Case::accessDenied).errorDescription(), "Zugriff verweigert.");
    EXPECT_EQ(ProjectsAPIError(ProjectsAPIError::Case::accessDenied).failureReason(), "Zugriff verweigert.");
    EXPECT_EQ(DeviceAPIError(DeviceAPIError::Case::deviceDNE).errorDescription(), "The requested device doesn't exist.");
}
