// Every error text of the package with its code. Built twice: against the package's own strings
// table and against an empty one, where each text falls back to its English form.
#include <gtest/gtest.h>

#include <string>

#include "CloudErrorTables.h"

using namespace quiven;
using namespace cloudtables;

namespace {

// The English text with the carried text in place of its "%@".
std::string filled(std::string_view english, const std::string& text)
{
    std::string out(english);
    // Replaces the first placeholder only and doesn't search the inserted text, so a "%@" carried
    // in it stays. English text without a placeholder comes back unchanged, which lets the caller
    // use this for every row.
    if (auto at = out.find("%@"); at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

// Walks the table and Error::allCases() in step, so a missing case, a surplus row or a different
// order fails. The caller names Error; Rows is deduced from the table.
template <class Error, class Rows>
void expectServerErrors(const Rows& rows)
{
    // Has to end the function on a mismatch, as the loop uses the row number as an index into
    // allCases().
    ASSERT_EQ(Error::allCases().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(std::string(row.name));
        const auto error = Error::fromRawValue(row.name);
        // The lines below dereference the result. A failure leaves only this function, so the
        // caller still goes on to the next family.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), row.kind);
        EXPECT_EQ(Error::allCases()[i], *error);
        EXPECT_EQ(error->rawValue(), row.name);
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->errorDescription(), row.message);
        EXPECT_EQ(error->failureReason(), row.message);
        EXPECT_EQ(error->localizedDescription(), row.message);
    }
}

}  // namespace

TEST(CloudAPIErrorTexts, EveryCaseHasItsKeyAndEnglishText)
{
    const std::string text = "status 502: <html>";
    for (const auto& row : kCloudErrors) {
        SCOPED_TRACE(std::string(row.reasonKey));
        const CloudAPIError error = make(row, text);
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(error.code(), row.reasonKey);
        // make() is handed the text for every row, so this also shows that the fixed cases don't
        // keep it.
        EXPECT_EQ(error.text(), row.carriesText ? text : "");
        EXPECT_EQ(error.errorDescription(), filled(row.description, text));
        EXPECT_EQ(error.localizedDescription(), error.errorDescription());
        EXPECT_EQ(error.failureReason(), filled(row.reason, text));
    }
}

TEST(CloudAPIErrorTexts, CarriedTextIsInsertedLiterally)
{
    // An empty text still replaces the placeholder, which leaves the sentence ending in its colon
    // and space.
    EXPECT_EQ(CloudAPIError::noResponse("").errorDescription(), "No response received from server: ");
    EXPECT_EQ(CloudAPIError::noResponse("").failureReason(), "No response received from server: ");
    // The "%d" and "%s" would be taken for conversions if the carried text were used as a format;
    // they must come out as they went in.
    EXPECT_EQ(CloudAPIError::unknownAPIError("100% %@ %d %s").errorDescription(),
              "A server error occurred: 100% %@ %d %s");
    EXPECT_EQ(CloudAPIError::invalidBody("50% %@").failureReason(), "invalid request body: 50% %@");
    // This description has no placeholder, so the carried text doesn't appear in it.
    EXPECT_EQ(CloudAPIError::requestFailed("%@").errorDescription(), "There was a problem connecting to the server.");
    EXPECT_EQ(CloudAPIError::callNotFound().errorDescription(), "There was a problem connecting to the server.");
    EXPECT_EQ(CloudAPIError::callNotFound().failureReason(), "API call path not found");
}

TEST(ServerErrorTexts, EveryCaseHasItsNameCodeAndEnglishMessage)
{
    expectServerErrors<FirmwareAPIError>(kFirmwareErrors);
    expectServerErrors<AccountAPIError>(kAccountErrors);
    expectServerErrors<DeviceAPIError>(kDeviceErrors);
    expectServerErrors<ProjectsAPIError>(kProjectErrors);
    EXPECT_EQ(DeviceAPIError(DeviceAPIError::Case::deviceDNE).errorDescription(), "The requested device doesn't exist.");
    EXPECT_EQ(DeviceAPIError(DeviceAPIError::Case::deviceDNE).failureReason(), "The requested device doesn't exist.");
}
