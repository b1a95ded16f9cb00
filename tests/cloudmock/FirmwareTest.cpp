// The firmware catalogue: versions newest first with the client's six headers, its refusals, and
// a downloaded image that is a stand-in firmware file, whose signature verifies under the
// catalogue's keys (with the openssl tool) and which the in-process stand-in commits.
#include "CloudTest.h"
#include "sim/commands/FirmwareImage.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using nlohmann::json;

namespace {

// Order matters here: a test drops the first entry and expects the refusal to name
// X-Quiven-Client-Feature-Level. The host model is percent-encoded: "%5E" stands for "^" and "%2C"
// for ",".
const Http::Headers kSixHeaders = {{"X-Quiven-Client-Feature-Level", "2"},
                                   {"X-Quiven-Version-FW", "quiven-dorvex-2-1.7-4120+R"},
                                   {"X-Quiven-Version-OS", "mac_14.5"},
                                   {"X-Quiven-Version-App", "1.0"},
                                   {"X-Quiven-HW-Info-Quiven-Model", "Dorvex"},
                                   {"X-Quiven-HW-Info-Host-Model", "apple%5EMacBookPro18%2C3"}};

// The fixture puts its own images into the scenario through adjust() and signs bob in once the
// base SetUp() has run. Requests made with get() carry his token, so a test of the refusal without
// a token has to call http.get() itself.
class Firmware : public CloudTest {
protected:
    bool withDevices() override { return true; }
    void adjust(sim::cloud::ServiceOptions& o) override
    {
        // The entries are out of order on purpose: 2.1.9 stands before 2.1.10 and 2.2.0 after
        // both, so neither the order given here nor a plain text comparison yields newest first.
        // Fields left out matter too: 2.1.10 gives no build_attrs and is expected as "+R", and
        // 2.1.9 gives no stability_class and is expected as "minor".
        o.scenario["images"] = {
            {{"image_name", "quiven-dorvex"}, {"image_version", "2.1.9"}, {"device_version", "2-1.9 (b4200)"},
             {"fr", "2.1.9"}, {"build_attrs", {"R", "K"}}, {"tags", {"official", "beta"}},
             {"extra_metadata", {{"release_notes", "Faster scrubs"}}}},
            {{"image_name", "quiven-dorvex"}, {"image_version", "2.1.10"}, {"tags", {"beta"}}, {"stability_class", "micro"}},
            {{"image_name", "quiven-dorvex"}, {"image_version", "2.2.0"}, {"build_attrs", {"D", "X"}},
             {"tags", {"internal"}}, {"stability_class", "nightly"}},
            {{"image_name", "quiven-dorvex"}, {"image_version", "2.0.1"}, {"available", false}},
            {{"image_name", "quiven-tessuk"}, {"image_version", "1.4.0"}, {"platform", "quiven-tessuk"}}};
    }
    void SetUp() override
    {
        CloudTest::SetUp();
        bob = accessToken("bob@acme.test");
    }
    std::string catalogue(const std::string& path) const { return api("firmware/v1/" + path); }
    HttpResult get(const std::string& path, Http::Headers headers = {})
    {
        // The headers came by value, so the token is added to a copy and kSixHeaders stays as it
        // is.
        headers.emplace_back("Authorization", "Bearer " + bob);
        return http.get(catalogue(path), headers);
    }
    // Keeps the order of the answer, so comparing the result with a list checks the sorting as
    // well as the filter.
    std::vector<std::string> versions(const std::string& query)
    {
        auto r = get("firmware/image/quiven-dorvex/versions" + query, kSixHeaders);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        std::vector<std::string> out;
        for (const auto& e : r.json)
            out.push_back(e["image_version"]);
        return out;
    }

    std::string bob;
};

TEST_F(Firmware, VersionsNewestFirstFilteredAndRefused)
{
    using V = std::vector<std::string>;
    // An unavailable version is still listed: 2.0.1 appears here, though its download is refused
    // below. The quiven-tessuk image does not, since the path names the other image.
    EXPECT_EQ(versions(""), (V{"2.2.0", "2.1.10", "2.1.9", "2.0.1"}));
    EXPECT_EQ(versions("?tag=beta"), (V{"2.1.10", "2.1.9"}));
    // The letters match as a set, whatever their order: "KR" finds the entry given as R, K. It
    // must be the whole set, since 2.1.10, which has R alone, is not returned.
    EXPECT_EQ(versions("?build_attrs=KR"), (V{"2.1.9"}));
    // An empty build_attrs is a filter and not a missing one: tag=official alone would give 2.1.9,
    // but that image has attributes, so nothing is left.
    EXPECT_EQ(versions("?build_attrs=&tag=official"), V{});
    // Both filters must hold: beta leaves 2.1.10 and 2.1.9, and micro then drops 2.1.9.
    EXPECT_EQ(versions("?stability_class=micro&tag=beta"), (V{"2.1.10"}));

    // Only 2.1.9 is tagged official, so element 0 is that image. The element is copied out before
    // the temporary result goes.
    auto entry = get("firmware/image/quiven-dorvex/versions?tag=official", kSixHeaders).json.at(0);
    EXPECT_EQ(entry["image_filename"], "quiven-dorvex-2.1.9+RK.qvfw");
    EXPECT_EQ(entry["image_build_attrs"], (json{"R", "K"}));
    EXPECT_EQ(entry["stability_class"], "minor");
    EXPECT_EQ(entry["available"], true);
    EXPECT_EQ(entry["extra_metadata"], (json{{"release_notes", "Faster scrubs"}}));
    // The metadata route answers without the six headers, which the listing insists on, and gives
    // the same entry as the listing.
    EXPECT_EQ(get("firmware/image/quiven-dorvex/version/2.1.9/metadata").json, entry);

    auto noHeaders = get("firmware/image/quiven-dorvex/versions");
    EXPECT_EQ(noHeaders.status, 422);
    // One detail entry for each missing header.
    EXPECT_EQ(noHeaders.json["detail"].size(), 6u);
    Http::Headers five(kSixHeaders.begin() + 1, kSixHeaders.end());
    auto oneMissing = get("firmware/image/quiven-dorvex/versions", five);
    EXPECT_EQ(oneMissing.status, 422);
    EXPECT_EQ(oneMissing.json["detail"][0]["loc"], (json{"header", "X-Quiven-Client-Feature-Level"}));

    const Refusal cases[] = {
        {"tag and stability", [&] { return get("firmware/image/quiven-dorvex/versions?tag=official&stability_class=nightly", kSixHeaders); },
         400, "TagStabilityClassMismatchError"},
        {"build attribute", [&] { return get("firmware/image/quiven-dorvex/versions?build_attrs=RZ", kSixHeaders); }, 400,
         "FirmwareVersionUnknownBuildAttrError"},
        {"unknown tag", [&] { return get("firmware/image/quiven-dorvex/versions?tag=gold", kSixHeaders); }, 422, ""},
        {"unknown image name", [&] { return get("firmware/image/quiven-other/versions", kSixHeaders); }, 403, "FirmwareImageDNEError"},
        {"unknown version", [&] { return get("firmware/image/quiven-dorvex/version/9.9.9"); }, 403, "FirmwareImageDNEError"},
        {"unknown metadata", [&] { return get("firmware/image/quiven-dorvex/version/9.9.9/metadata"); }, 403, "FirmwareImageDNEError"},
        {"not available", [&] { return get("firmware/image/quiven-dorvex/version/2.0.1"); }, 403, "FirmwareDownloadUnvailableError"},
        {"no token", [&] { return http.get(catalogue("firmware/image/quiven-dorvex/version/2.1.9")); }, 401, ""},
    };
    expectRefusals(cases);
}

// DER of a P-256 public key (SubjectPublicKeyInfo) and of an ECDSA signature, for openssl.
QByteArray publicKeyDer(const json& jwk)
{
    // The coordinates of a JWK are base64url without padding, hence both options.
    auto b = [](const json& v) {
        return QByteArray::fromBase64(QByteArray::fromStdString(v.get<std::string>()),
                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // The prefix has its lengths written in, so it fits only an uncompressed point whose x and y
    // are 32 bytes each, leading zeros included.
    return QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d03010703420004") + b(jwk["x"]) + b(jwk["y"]);
}

// Turns the raw signature, r and s of 32 bytes each, into the DER sequence of two integers that
// openssl reads. Both halves must be non-empty, because integer() looks at the first byte.
QByteArray signatureDer(const QByteArray& rs)
{
    auto integer = [](QByteArray v) {
        // DER wants the shortest form, so leading zeros go as long as the next byte has its top
        // bit clear: 00 00 7F becomes 7F, but 00 80 stays, because 80 alone would read as
        // negative.
        while (v.size() > 1 && v[0] == 0 && !(static_cast<uint8_t>(v[1]) & 0x80))
            v.remove(0, 1);
        // A first byte with the top bit set gets a zero in front to stay positive, which makes an
        // integer at most 33 bytes long.
        if (static_cast<uint8_t>(v[0]) & 0x80)
            v.prepend('\0');
        return QByteArray(1, 0x02) + QByteArray(1, static_cast<char>(v.size())) + v;
    };
    QByteArray body = integer(rs.left(32)) + integer(rs.mid(32));
    // One length byte is enough: two integers of at most 35 bytes with their headers make 70,
    // below the 128 where DER needs a longer form.
    return QByteArray(1, 0x30) + QByteArray(1, static_cast<char>(body.size())) + body;
}

// A failed ASSERT leaves only this function, not the calling test. The file is closed on return,
// so its bytes are on disk before openssl or the device reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(Firmware, AnImageByDefaultCarriesItsFullVersion)
{
    auto r = get("firmware/image/quiven-dorvex/version/2.1.10");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"quiven-dorvex-2.1.10+R.qvfw\"");
    const std::vector<uint8_t> file(r.body.begin(), r.body.end());
    std::string why;
    auto identity = sim::checkFirmwareImage(file, "quiven-dorvex", &why);
    ASSERT_TRUE(identity) << why;
    // This image names neither device_version nor fr, so its full version is put together from
    // name, version and the default attribute R, and its fr is the plain version.
    EXPECT_EQ(identity->version, "quiven-dorvex-2.1.10+R");
    EXPECT_EQ(identity->fr, "2.1.10");
}

TEST_F(Firmware, ADownloadedImageIsSignedAndTheStandInCommitsIt)
{
    auto r = get("firmware/image/quiven-dorvex/version/2.1.9");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.contentType, "application/octet-stream");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"quiven-dorvex-2.1.9+RK.qvfw\"");
    const std::vector<uint8_t> file(r.body.begin(), r.body.end());
    std::string why;
    auto identity = sim::checkFirmwareImage(file, "quiven-dorvex", &why);
    ASSERT_TRUE(identity) << why;
    // The scenario's device_version takes the place of the composed name that the other test sees.
    EXPECT_EQ(identity->version, "2-1.9 (b4200)");
    EXPECT_EQ(identity->fr, "2.1.9");

    auto keys = http.get(catalogue("verification_keys"));
    EXPECT_EQ(keys.contentType, "application/jwk-set+json; charset=utf-8");
    // With exactly one key in the set, element 0 must be the signing key and no lookup by key id
    // is needed.
    ASSERT_EQ(keys.json["keys"].size(), 1u);
    const std::string signature = get("firmware/image/quiven-dorvex/version/2.1.9/metadata").json["signature"];
    QTemporaryDir dir;
    const QString image = dir.filePath("quiven-dorvex-2.1.9.qvfw");
    writeFile(image, QByteArray::fromStdString(r.body));
    writeFile(dir.filePath("key.der"), publicKeyDer(keys.json["keys"][0]));
    writeFile(dir.filePath("sig.der"),
              signatureDer(QByteArray::fromBase64(QByteArray::fromStdString(signature),
                                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    QProcess openssl;
    // Needs an openssl program on the path. If it cannot be started, waitForFinished() returns
    // false and the test stops there.
    openssl.start("openssl", {"dgst", "-sha256", "-keyform", "DER", "-verify", dir.filePath("key.der"), "-signature",
                              dir.filePath("sig.der"), image});
    ASSERT_TRUE(openssl.waitForFinished());
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    EXPECT_EQ(openssl.readAllStandardOutput().trimmed(), "Verified OK");

    const std::string dorvex = devices->fguid();
    EXPECT_EQ(devices->updateFirmware(dorvex, image.toStdString()), 0x0220);  // committed: "firmware activate needs NSSR"
    // The reset has to come before the state is read, since the new image becomes active only with
    // it.
    EXPECT_EQ(devices->subsystemReset(dorvex), 0);
    // The state is held: a range over a member of a temporary outlives the temporary. The
    // state gives a device's firmware as its revision, which the image named.
    const json state = devices->state();
    bool found = false;
    for (const auto& d : state.at("devices")) {
        if (d.at("fguid") == dorvex) {
            found = true;
            EXPECT_EQ(d.at("fr"), "2.1.9");
        }
    }
    // Without this the loop would pass unnoticed if no device had that fguid.
    EXPECT_TRUE(found);

    // The other model's image is refused by the device.
    auto tessuk = get("firmware/image/quiven-tessuk/version/1.4.0");
    writeFile(dir.filePath("tessuk.qvfw"), QByteArray::fromStdString(tessuk.body));
    EXPECT_EQ(devices->updateFirmware(dorvex, dir.filePath("tessuk.qvfw").toStdString()), 0x020E);  // "invalid firmware image"
}

}  // namespace
