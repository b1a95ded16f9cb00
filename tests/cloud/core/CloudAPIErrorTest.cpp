/*
 * Checks that CloudAPIError compares by its case and by the text it carries: equal text under a
 * different case is unequal, and cases without text compare by case.
 */
#include <gtest/gtest.h>

#include "cloud/core/CloudAPIError.h"

using namespace quiven;

TEST(CloudAPIError, EqualByCaseAndText)
{
    EXPECT_EQ(CloudAPIError::requestFailed("timed out"), CloudAPIError::requestFailed("timed out"));
    EXPECT_NE(CloudAPIError::requestFailed("timed out"), CloudAPIError::requestFailed("refused"));
    EXPECT_NE(CloudAPIError::requestFailed("x"), CloudAPIError::invalidBody("x"));
    EXPECT_EQ(CloudAPIError::invalidURL(), CloudAPIError::invalidURL());
    EXPECT_NE(CloudAPIError::invalidURL(), CloudAPIError::invalidPath());
}
