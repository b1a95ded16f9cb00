/*
 * Answers a call from a JSON file in the bundle: the endpoint's mock name picks the file, and its
 * text goes through the caller's decoder just as a reply would. The error matcher is unused, so no
 * service-named error comes from here.
 */
#include "cloud/api/MockQuivenAPIClient.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "cloud/core/CloudBundle.h"

namespace quiven {

QCoro::Task<HTTPClient::Outcome> MockQuivenAPIClient::send(const Endpoint& endpoint, Decode decode, MatchError)
{
    const PlatformError noReply{"Invalid URL", 404, {}};
    const auto name = endpoint.mockDataName();
    if (!name)
        co_return std::unexpected(noReply);
    const std::filesystem::path file = std::filesystem::path(cloudBundlePath()) / (*name + ".json");
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // file gives the same 404 as an endpoint without a mock name.
    if (!std::filesystem::is_regular_file(file, error))
        co_return std::unexpected(noReply);

    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        const int code = errno ? errno : EIO;
        co_return std::unexpected(PlatformError{"file", code, file.string() + ": " + std::strerror(code)});
    }
    // The decoder stores the result on the caller's side; only success or failure is returned.
    if (auto failed = decode(text))
        co_return std::unexpected(*failed);
    co_return Outcome{};
}

}  // namespace quiven
