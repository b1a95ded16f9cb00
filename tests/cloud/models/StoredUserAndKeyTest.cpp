// The signed-in user and the organisation keys are kept in the keychain as these records' JSON;
// what goes in must come out with every key, through the keychain stand-in's encrypted store.
#include "cloud/models/PublicKeyDTO.h"
#include "cloud/models/UserDTO.h"
#include "security/Keychain.h"
#include "security/QuivenKeychainServices.h"

#include "ModelsTestSupport.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/KeychainSandbox.h"

#include <gtest/gtest.h>

#include <string>

using namespace quiven;

namespace {

const std::string kUser =
    R"({"email":"ada@example.org","consents":{"services_agreement":true,"optional_consents":["device_telemetry","marketing_comms"]},)"
    R"("org_id":"org-1","user_id":"user-1","is_admin":true,"enabled":true,"activated":true,)"
    R"("full_name":{"first_name":"Ada","last_name":"Byron"},"preferred_lang":"en","teams":{"team-1":"Lab"},)"
    R"("phone_number":"555","user_art_uri":"https://art.example/u1.png"})";
const std::string kKey =
    R"({"kty":"EC","use":"sig","crv":"P-256","x":"AA","y":"BB","iss":"org-1","exp":"2031-04-05T06:07:08.123Z","kguid":"g-1","kid":"k-1"})";

class StoredUserAndKeyTest : public KeychainSandbox {
protected:
    Keychain keychain{QuivenKeychainServices::cloud};

    // Stores the record's JSON, drops the connection so the read goes to the files, and
    // returns the text read back.
    template <class T>
    std::string storeAndReadBack(const T& record, const char* label)
    {
        EXPECT_TRUE(keychain.setItem(json::encode(record), "record", label, false, std::nullopt));
        platform::security::closeKeychainConnection();
        auto text = keychain.getItem("record", label, false);
        EXPECT_TRUE(text);
        return text ? *text : std::string();
    }
};

}  // namespace

TEST_F(StoredUserAndKeyTest, UsersAndKeysComeBackWithEveryKey)
{
    auto user = json::decode<UserDTO>(kUser);
    ASSERT_TRUE(user) << user.error().describe();
    const std::string storedUser = storeAndReadBack(*user, "user");
    EXPECT_EQ(storedUser, kUser);
    EXPECT_EQ(json::decode<UserDTO>(storedUser), user);

    auto key = json::decode<PublicKeyDTO>(kKey);
    ASSERT_TRUE(key);
    const std::string storedKey = storeAndReadBack(*key, "key");
    EXPECT_EQ(storedKey, kKey);
    EXPECT_EQ(json::decode<PublicKeyDTO>(storedKey), key);
}
