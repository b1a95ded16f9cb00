// Downloading an image against the mock service: the file and its name while the completion
// runs, the signature the update checker will verify, and every way a download fails.
#include "FirmwareFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "security/Base64.h"
#include "security/CryptoECDSA.h"
#include "security/Encoding.h"

using Json = nlohmann::json;
using namespace quiven;

namespace {

// What the completion saw while the file still existed.
struct Download {
    // Empty when the download failed. Otherwise it is the path that the completion received, and
    // the tests use the recorded bytes and modes instead of opening it again later.
    std::optional<std::filesystem::path> file;
    std::optional<std::string> name;
    std::optional<FirmwareAPIFailure> failure;
    std::string bytes;
    // Both stay 0 when there is no file or its status cannot be read, so a comparison with an
    // expected mode then fails.
    unsigned fileMode = 0, folderMode = 0;
};

// Downloads one image and waits for the completion. Contents and permissions are collected inside
// the completion, because the file is only relied on while that runs; the result is a plain record
// that stays valid afterwards.
Download download(const FirmwareAPIClient& client, FirmwareAPIImageName image, const std::string& version,
                  const std::string& token)
{
    auto [d] = FirmwareFixture::wait<Download>([&](auto done) {
        client.downloadImage(image, version, token,
                             [done](std::optional<std::filesystem::path> file, std::optional<std::string> name,
                                    std::optional<FirmwareAPIFailure> failure) {
                                 Download d{file, name, failure, {}, 0, 0};
                                 struct stat st {};
                                 if (file && ::stat(file->c_str(), &st) == 0) {
                                     // The mask drops the file type but keeps the set-user,
                                     // set-group and sticky bits with the permissions, so an
                                     // expected 0600 also means that none of those is set.
                                     d.fileMode = st.st_mode & 07777;
                                     std::ifstream in(*file, std::ios::binary);
                                     d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                                 }
                                 if (file && ::stat(file->parent_path().c_str(), &st) == 0)
                                     d.folderMode = st.st_mode & 07777;
                                 // Comes last, since it wakes the waiting test: everything has to
                                 // be recorded by then.
                                 done(std::move(d));
                             });
    });
    return d;
}

// Turns a failure into one comparable text: "none", the raw value of a named error, or code, space
// and text of a general one. With an empty text the space remains, which is why expected values
// such as "CLOUD_CALL_NOT_FOUND " end in one.
std::string describe(const std::optional<FirmwareAPIFailure>& failure)
{
    if (!failure)
        return "none";
    if (const auto* named = std::get_if<FirmwareAPIError>(&*failure))
        return std::string(named->rawValue());
    // The variant holds either a named error or this one, so after the test above the access
    // cannot throw.
    const auto& core = std::get<CloudAPIError>(*failure);
    return std::string(core.code()) + " " + core.text();
}

}  // namespace

class FirmwareDownload : public FirmwareFixture {};

// Follows an image from download to verification: the bytes come from the download, the signature
// from the image's metadata and the public key from the service's key set. All three have to fit
// together.
TEST_F(FirmwareDownload, AnImageComesAsAPrivateFileWhoseSignatureVerifiesUnderTheCataloguesKey)
{
    // The qualified name is needed, because the new variable hides the fixture's function of the
    // same name within its own initialiser.
    const auto client = FirmwareFixture::client();
    const Download d = download(client, FirmwareAPIImageName::dorvex, "2.1.9", token());
    ASSERT_TRUE(d.file) << describe(d.failure);
    // The catalogue entry for 2.1.9 sets no file name, so this one, with its "+R" part, is the
    // service's own.
    EXPECT_EQ(d.name, "quiven-dorvex-2.1.9+R.qvfw");
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(d.fileMode, 0600u);
    EXPECT_EQ(d.folderMode, 0700u);
    const auto sent = logged();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target"], "/firmware/v1/firmware/image/quiven-dorvex/version/2.1.9");
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + token());
    // Unlike the list request, the download does not declare a content type.
    EXPECT_FALSE(sent[0]["headers"].contains("content-type"));

    // The check the update checker makes before it uses an image.
    const auto [entry, named, failure] = wait<std::optional<FirmwareAPIMetadata>, std::optional<FirmwareAPIError>,
                                              std::optional<CloudAPIError>>([&](auto done) {
        client.getMetadata(FirmwareAPIImageName::dorvex, "2.1.9", token(), done);
    });
    ASSERT_TRUE(entry);
    const auto [keys, keysError] = wait<std::optional<CloudAPIKeys>, std::optional<CloudAPIError>>(
        [&](auto done) { client.keys(done); });
    // With exactly one key in the set there is no need to pick one by its ID.
    ASSERT_TRUE(keys && keys->keys.size() == 1u);
    // The key set gives the coordinates in base64url, and they are converted to the standard
    // alphabet before the key is built from them.
    auto key = Crypto::ECDSA::withCoordinates(Encoding::b64urlToBase64(keys->keys[0].pointX),
                                              Encoding::b64urlToBase64(keys->keys[0].pointY));
    ASSERT_TRUE(key);
    const auto signature = base64Decode(Encoding::b64urlToBase64(entry->signature));
    ASSERT_TRUE(signature);
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size());
    // An error during verification counts as false, just like a signature that does not match.
    EXPECT_TRUE(Crypto::verifySignature(key->publicKey, image, *signature, key->signingAlgo).value_or(false));
    std::string tampered = d.bytes;
    // Flips the lowest bit of the middle byte. The length stays the same, so only the content can
    // make the verification fail.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(Crypto::verifySignature(key->publicKey,
                                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tampered.data()),
                                                                  tampered.size()),
                                         *signature, key->signingAlgo)
                     .value_or(false));
}

// Covers named errors, general errors and answers of 200 that still cannot be used. In each case
// the completion must get a failure and neither a file nor a name.
TEST_F(FirmwareDownload, EveryFailureComesAsOneErrorWithoutAFile)
{
    // The wildcards match both images and any version, so one route serves all the injected
    // answers.
    const std::string route = "GET /firmware/v1/firmware/image/*/version/*";
    struct Case {
        const char* name;
        Json inject;  // null: the service's own answer
        FirmwareAPIImageName image;
        const char* version;
        // In the form that describe() produces, including the trailing space where the error has
        // no text.
        const char* expected;
    };
    // An error class that the client does not know falls back to a server error with the
    // description as its text, "Go away"; a plain-text 500 uses its body instead. A bare 404 has
    // its own code and no text. The tessuk image needs no injection, since its catalogue file name
    // already contains "../".
    const Case cases[] = {
        {"an unknown version", nullptr, FirmwareAPIImageName::dorvex, "9.9.9", "FirmwareImageDNEError"},
        {"an unknown error class",
         {{"kind", "raw"}, {"status", 403}, {"content_type", "application/json"},
          {"body", Json{{"error_class", "NoSuchError"}, {"error", "access_denied"}, {"error_description", "Go away"}}.dump()}},
         FirmwareAPIImageName::dorvex, "2.1.9", "CLOUD_SERVER_ERROR Go away"},
        {"500", {{"kind", "raw"}, {"status", 500}, {"content_type", "text/plain"}, {"body", "down for repairs"}},
         FirmwareAPIImageName::dorvex, "2.1.9", "CLOUD_SERVER_ERROR down for repairs"},
        {"404", {{"kind", "status"}, {"status", 404}}, FirmwareAPIImageName::dorvex, "2.1.9", "CLOUD_CALL_NOT_FOUND "},
        {"200 without a file name",
         {{"kind", "raw"}, {"status", 200}, {"content_type", "application/octet-stream"}, {"body", "image"}},
         FirmwareAPIImageName::dorvex, "2.1.9", "CLOUD_INVALID_RESPONSE "},
        {"a file name that is a path", nullptr, FirmwareAPIImageName::tessuk, "1.0.0", "CLOUD_INVALID_RESPONSE "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.inject.is_null()) {
            // The table is constant, so the route is added to a copy.
            Json spec = c.inject;
            spec["route"] = route;
            inject(spec);
        }
        const Download d = download(client(), c.image, c.version, token());
        EXPECT_FALSE(d.file);
        EXPECT_FALSE(d.name);
        EXPECT_EQ(describe(d.failure), c.expected);
    }
}

// Feeds made-up responses straight to the static result handler, with no request involved, so
// header forms that the mock does not send can be tried too.
TEST_F(FirmwareDownload, TheSuggestedNameIsAPlainNameFromEitherParameter)
{
    struct Case {
        const char* disposition;
        std::optional<std::string> name;  // none: refused (or absent)
    };
    // An unquoted value ends at the semicolon, while a quoted one may contain semicolons and has
    // its backslash escapes removed. When both parameters are present the extended one wins, and
    // its %C3%A9 decodes to the two UTF-8 bytes of one letter. Decoding comes before the check:
    // "..%2Fescape" becomes "../escape" and is refused, as are "." and "..".
    const Case cases[] = {
        {"attachment; filename=\"quiven-dorvex-2.1.9.qvfw\"", "quiven-dorvex-2.1.9.qvfw"},
        {"attachment; filename=plain.qvfw; size=4", "plain.qvfw"},
        {"attachment; filename=\"old.qvfw\"; filename*=UTF-8''n%C3%A9w%20one.qvfw", "n\xc3\xa9w one.qvfw"},
        {"attachment; filename=\"a;b \\\"q\\\".qvfw\"", "a;b \"q\".qvfw"},
        {"attachment; filename=\"..\"", std::nullopt},
        {"attachment; filename=\".\"", std::nullopt},
        {"attachment; filename*=UTF-8''..%2Fescape", std::nullopt},
        {"attachment", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition);
        HTTPResponse response;
        response.statusCode = 200;
        response.headers = {{"Content-Disposition", c.disposition}};
        std::optional<std::string> handed;
        std::optional<FirmwareAPIFailure> failure;
        // The results are read right after this call, so the test relies on the completion running
        // before the handler returns.
        FirmwareAPIClient::handleDownloadResult(std::filesystem::path("/tmp/any"), response, std::nullopt,
                                                [&](auto, std::optional<std::string> name, auto error) {
                                                    handed = name;
                                                    failure = error;
                                                });
        EXPECT_EQ(handed, c.name);
        // A refused or absent name fails the whole download as an invalid response.
        if (!c.name) {
            EXPECT_EQ(describe(failure), "CLOUD_INVALID_RESPONSE ");
        }
    }
}
