// The device auth token: a JSON Web Token whose header and claims the host builds and whose
// ES256 signature the device makes with a key that never leaves it.
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/CommandRoad.h"
#include "device/SignData.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"
#include "security/Crypto.h"
#include "security/JWT.h"

#include <chrono>

namespace quiven {

namespace {

// This size is given to the driver for both the input and the output buffer of SignData, so
// neither buffer may be smaller.
constexpr size_t kSignBuffer = 4096;
// Fifteen minutes, counted from the moment the claims are built.
constexpr auto kTokenLifetime = std::chrono::seconds(900);

}  // namespace

void DeviceClient::getAuthToken(TokenCompletion completion)
{
    driver()->notificationQueue().assertCurrent();
    if (deviceAuthToken_) {
        auto jwt = JWT::decode(*deviceAuthToken_, std::nullopt, false);
        // A stored token is reused if it decodes and its claims hold at the client's current time.
        // This comes before the port check, so such a token is returned even when no port is
        // running.
        if (jwt && jwt->validateClaims(clock_())) {
            appLog().log("using stored token");
            completion(deviceAuthToken_, std::nullopt);
            return;
        }
        appLog().log("jwt invalid, recreating");
    } else {
        appLog().log("no token. Creating");
    }
    if (!runningPort()) {
        completion(std::nullopt, LocalizedError(DriverError::driverDNE));
        return;
    }
    auto header = JWTHeader{"JWT", "ES256"}.encode();
    if (!header) {
        completion(std::nullopt, LocalizedError(JWTError(JWTError::Case::encodeFailed)));
        return;
    }
    JWTClaims claims;
    claims.sub = "qcsn_" + deviceFGUID_;
    // Expiry is set from the same clock_ that validateClaims is given above, so both sides of the
    // comparison share one time source.
    claims.exp = clock_() + kTokenLifetime;
    auto encodedClaims = claims.encode();
    if (!encodedClaims) {
        completion(std::nullopt, LocalizedError(JWTError(JWTError::Case::encodeFailed)));
        return;
    }
    // A JWT signature covers the encoded header and claims joined by a dot. ES256 signs the
    // SHA-256 digest of that text, so SignData receives the digest as well as the text itself.
    const std::string input = *header + "." + *encodedClaims;
    const std::vector<uint8_t> digest = Crypto::Digest(Crypto::Hash::sha256)
                                            .compute({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
    CommandRoad::run<SignData>(
        *this, completion,
        [&](std::shared_ptr<DeviceClient> self, const SignData::Completion& c) {
            return std::make_shared<SignData>(std::move(self), digest, input, c);
        },
        [&](const DriverPort& port, SignData& data, void* value) {
            driver_cmd_get_auth_token(connectHandle_, port.cntlid(), data.signInput, kSignBuffer, data.signOutput,
                                      kSignBuffer, signDone, value);
        });
}

}  // namespace quiven
