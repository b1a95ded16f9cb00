/*
 * Builds the product that an update decision is made for, and makes that decision from version
 * numbers. Both make functions end in the same construction: the current version is parsed once,
 * and its number list is kept beside the original text. isNewer parses a candidate by the same
 * grammar and compares the lists, after a special case that looks at the text and the list of the
 * current version. fullVersion writes the form parseVersion reads, so catalogue entries can be
 * compared through it too.
 */
#include "update/UpdateProduct.h"

#include "driverclient/DriverClient.h"
#include "foundation/NetworkEnvManager.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "platform/bundle/Bundle.h"

#include <charconv>

namespace quiven {

namespace {

// The catalogue requests tell the service which client features this client understands.
constexpr int64_t kClientFeatureLevel = 2;

// Empty pieces are dropped, so "1..2" split at "." gives "1" and "2", and an empty text gives an
// empty list. The pieces are views into text, which must outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        // After the last piece this moves start to one past text.size(), which ends the loop.
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string fullVersion(const FirmwareAPIMetadata& entry)
{
    std::string out = std::string(rawValue(entry.name)) + "-" + entry.version + "+";
    for (auto attr : entry.buildAttrs)
        out += rawValue(attr);
    return out;
}

std::optional<std::string> UpdateImages::singleVersion() const
{
    // Exactly one image guarantees that the list picked by kind has a front element; the other
    // list isn't touched.
    if (count() != 1)
        return std::nullopt;
    return kind == Kind::install ? files.front().filename().string() : fullVersion(entries.front());
}

UpdateProduct::UpdateProduct(FirmwareAPIClient client, FirmwareAPIImageName name)
    : updateQueue("com.quiven.queue.Update"), firmwareClient(std::move(client)), productName(name)
{
}

std::optional<UpdateProduct> UpdateProduct::make(FirmwareAPIImageName productName, const std::string& currentVersion,
                                                 const std::optional<std::string>& deviceGUID,
                                                 const std::optional<std::string>& hostID,
                                                 std::shared_ptr<DriverClient> dataSource)
{
    // Parsing comes first, so a product doesn't come into being with a version that can't be read.
    auto parsed = parseVersion(currentVersion);
    if (!parsed)
        return std::nullopt;
    FirmwareAPIClient client(platform::bundle::infoString("com.quiven.version").value_or(""),
                             osProductVersion().value_or(""), hostModel().value_or(""), kClientFeatureLevel,
                             NetworkEnvManager::shared().env);
    UpdateProduct product(std::move(client), productName);
    product.currentVersionVec = std::move(*parsed);
    product.currentVersionStr = currentVersion;
    product.deviceGUID = deviceGUID.value_or("");
    product.hostID = hostID.value_or("");
    product.dataSource = std::move(dataSource);
    return product;
}

std::optional<UpdateProduct> UpdateProduct::make(const std::string& fguid, std::shared_ptr<DriverClient> dataSource)
{
    if (!dataSource)
        return std::nullopt;
    const auto fwinfo = dataSource->getFWInfoForDevice(fguid);
    if (!fwinfo)
        return std::nullopt;
    const auto& qvn = fwinfo->qvn;
    const auto name = firmwareImageNameFromRaw(qvn && qvn->platform ? *qvn->platform : std::string());
    if (!name || !qvn->version)
        return std::nullopt;
    // No hostID is passed, so productIdentifier gives an empty text should the record name the
    // application's image.
    auto product = make(*name, *qvn->version, fguid, std::nullopt, dataSource);
    if (!product)
        return std::nullopt;
    // When the device state can't be read, overrideVersion keeps its default of false and the
    // normal version comparison applies.
    if (auto recovery = dataSource->getDeviceDFUState(fguid))
        product->overrideVersion = *recovery;
    return product;
}

const std::string& UpdateProduct::productIdentifier() const
{
    // Returns a reference to a member, valid as long as the product is; code that outlives the
    // product has to copy it, as runDownload does.
    return productName == FirmwareAPIImageName::macOS ? hostID : deviceGUID;
}

std::optional<UpdateProduct::Version> UpdateProduct::parseVersion(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const auto plus = pieces(text, '+');
    if (plus.empty())
        return std::nullopt;
    // A copy of its own, because the dashes are rewritten in place. The segments below are views
    // into it, so it must stay alive and unchanged while they are read.
    std::string dotted(plus.front());
    for (char& c : dotted)
        if (c == '-')
            c = '.';
    const auto segments = pieces(dotted, '.');
    Version out;
    // "quiven-tessuk-1.4.2-17000+RK" becomes "quiven.tessuk.1.4.2.17000", and dropping two words
    // leaves 1, 4, 2, 17000. With two pieces or fewer the loop doesn't run and the list is empty,
    // so callers check for that before using front or back.
    for (size_t i = 2; i < segments.size(); ++i) {
        const auto s = segments[i];
        int64_t value = 0;
        // Decimal digits with an optional sign, nothing else, and no overflow.
        const char* begin = s.data();
        const char* end = s.data() + s.size();
        if (*begin == '+')
            return std::nullopt;
        // from_chars stops at the first character that isn't a digit, so "17a" leaves ptr short of
        // end and is refused; a number beyond 64 bits sets ec.
        auto [ptr, ec] = std::from_chars(begin, end, value, 10);
        if (ec != std::errc() || ptr != end)
            return std::nullopt;
        out.push_back(value);
    }
    return out;
}

std::expected<int, UpdateError> UpdateProduct::compareVersions(const Version& a, const Version& b)
{
    if (a.size() != b.size())
        return std::unexpected(UpdateError::versionNumSegments());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] > b[i])
            return 1;
        if (a[i] < b[i])
            return -1;
    }
    return 0;
}

// A candidate that doesn't parse is not newer, even for a legacy build. The legacy branch returns
// before compareVersions, so there a different number of segments does no harm.
bool UpdateProduct::isNewer(FirmwareAPIImageName imageName, std::string_view version) const
{
    const auto candidate = parseVersion(version);
    if (!candidate)
        return false;
    // Legacy builds of the portable model took every newer-named image, whatever its number.
    if (rawValue(imageName).find("tessuk") != std::string_view::npos &&
        currentVersionStr.find("tessuk") != std::string::npos && !currentVersionVec.empty() &&
        currentVersionVec.front() == 101 && currentVersionVec.back() < legacyBuildLimit)
        return true;
    const auto compared = compareVersions(*candidate, currentVersionVec);
    // An incomparable version is logged and then counts as not newer.
    if (!compared) {
        appLog().log("version compare failed: " + compared.error().localizedDescription());
        return false;
    }
    return *compared == 1;
}

bool UpdateProduct::isLegacyTessukBuild() const
{
    // The empty test must come before back(), which is undefined on an empty list.
    return currentVersionStr.find("tessuk") != std::string::npos && !currentVersionVec.empty() &&
           currentVersionVec.back() < legacyBuildLimit;
}

bool UpdateProduct::sameReleaseTriple(const std::vector<FirmwareAPIMetadata>& entries) const
{
    if (currentVersionStr.find("tessuk") == std::string::npos || entries.size() < 2)
        return false;
    const auto first = parseVersion(fullVersion(entries[0]));
    const auto second = parseVersion(fullVersion(entries[1]));
    if (!first || !second || first->size() <= 2 || second->size() <= 2)
        return false;
    // Looks at the first two entries only. 1.4.2-17000 and 1.4.2-17005 share 1, 4, 2 and give true
    // whatever the build number; the size checks above guarantee the three numbers read from each
    // list.
    return std::equal(first->begin(), first->begin() + 3, second->begin());
}

}  // namespace quiven
