// The catalogue check of one product: a device token, three catalogue queries, and a decision
// for every entry, each logged.
#include "update/UpdateProduct.h"

#include "deviceaccount/identity/DeviceIdentity.h"
#include "cloud/auth/AuthAPIError.h"
#include "foundation/host/AppLog.h"
#include "foundation/logger/Logger.h"
#include "platform/oslog/OSLog.h"

#include <algorithm>

namespace quiven {

namespace {

void decisionLine(const std::string& line) { Logger::shared().log(line, LogCategory::updateProduct); }

// Gives the tags in catalogue order for the decision log: two tags come out as "[a, b]", and an
// entry without tags as "[]".
std::string tagsText(const std::vector<FirmwareAPITag>& tags)
{
    std::string out = "[";
    for (size_t i = 0; i < tags.size(); ++i)
        out += (i ? ", " : "") + std::string(rawValue(tags[i]));
    return out + "]";
}

}  // namespace

// Copies the product and the arguments into the queued block, so the caller's object may go away
// before the check runs. The completion is called on the update queue's thread, not on the
// caller's. The work is queued because runCheck blocks its thread while it waits for the token and
// for each catalogue reply.
void UpdateProduct::checkNow(const std::string& deviceVersion, const std::string& deviceModel, bool includeDownloaded,
                             CheckCompletion completion) const
{
    updateQueue.async([self = *this, deviceVersion, deviceModel, includeDownloaded, completion = std::move(completion)] {
        self.runCheck(deviceVersion, deviceModel, includeDownloaded, completion);
    });
}

// Runs the check from start to end on the calling thread and calls the completion once on each
// path. A failure gives no list and an error. A finished check gives a list and no error, and that
// list is empty when nothing was chosen.
void UpdateProduct::runCheck(const std::string& deviceVersion, const std::string& deviceModel, bool includeDownloaded,
                             const CheckCompletion& completion) const
{
    if (!dataSource) {
        completion(std::nullopt, UpdateError::noDevice());
        return;
    }
    // Waits for the device's token; its cells are written before the group is left.
    DeviceIdentity identity(deviceGUID, dataSource);
    std::optional<std::string> token;
    std::optional<LocalizedError> tokenError;
    platform::dispatch::Group group;
    group.enter();
    // The callback writes to locals of this function by reference. That holds only because the
    // wait below keeps the function from returning before the callback has left the group.
    identity.getAccessToken([&](std::optional<std::string> t, std::optional<LocalizedError> e) {
        if (t)
            token = std::move(t);
        else if (e) {
            appLog().log("UpdateProduct.checkNow: no access token: " + e->localizedDescription());
            tokenError = std::move(e);
        }
        group.leave();
    });
    group.wait();
    if (!token) {
        platform::oslog::Log("", "").log("UpdateProduct.checkNow: no access token");
        // The callback may bring neither a token nor an error. The completion must still get a
        // reason, so the general token error stands in for the missing one.
        completion(std::nullopt, tokenError ? *tokenError : LocalizedError(AuthAPIError(AuthAPIError::Case::deviceIDTokenError)));
        return;
    }

    auto entries = fetchCatalogue(deviceVersion, deviceModel, *token);
    if (!entries) {
        // A token the service refused is not handed out again: the next check renews it.
        identity.forgetIfRefused(*token, entries.error());
        completion(std::nullopt, entries.error());
        return;
    }

    const std::string& id = productIdentifier();
    const std::string product(rawValue(productName));
    const std::string from = ": fguid=" + id + " fromVersion=" + currentVersionStr;
    // The stored images are listed once, before the loop, so every entry is judged against the
    // same listing.
    const auto stored = downloadedImages(id, productName);
    std::vector<FirmwareAPIMetadata> selected;
    for (const auto& entry : *entries) {
        const std::string fv = fullVersion(entry);
        decisionLine("Update Candidate: " + fv + " Filename: " + entry.filename + " Tags:" + tagsText(entry.tags));
        const bool newer = isNewer(entry.name, fv);
        // The file name only has to begin with the entry's full version; whatever follows it, such
        // as an extension, plays no part.
        const bool already = std::any_of(stored.begin(), stored.end(), [&](const std::filesystem::path& p) {
            return p.filename().string().starts_with(fv);
        });
        // An override takes every entry, whatever its version. Otherwise the entry must be newer,
        // and one already stored counts only if the caller asked for downloaded images too. For
        // example, newer and already stored with includeDownloaded false gives "no_update"; the
        // same entry with includeDownloaded true gives "update".
        const bool decision = overrideVersion || (newer && (!already || includeDownloaded));
        decisionLine("Candidate considered for " + product + from + " candidateVersion=" + fv +
                     " filename=" + entry.filename + " decision=" + (decision ? "update" : "no_update"));
        if (decision)
            selected.push_back(entry);
    }
    // The closing log line tells three outcomes apart: the catalogue returned nothing, it returned
    // entries but none was chosen, or some were chosen.
    if (entries->empty()) {
        decisionLine("No update candidates returned for " + product + from + " decision=no_update");
    } else if (selected.empty()) {
        decisionLine("No update selected for " + product + from +
                     " consideredCandidates=" + std::to_string(entries->size()) + " decision=no_update");
    } else {
        std::string list;
        for (size_t i = 0; i < selected.size(); ++i)
            list += (i ? "," : "") + fullVersion(selected[i]) + " filename=" + selected[i].filename;
        decisionLine("Update selected for " + product + from + " candidateVersion=" + list + " decision=update");
    }
    completion(std::move(selected), std::nullopt);
}

// Asks the catalogue once per tag, each query waiting for the one before, and gathers at most one
// entry from each. The result therefore holds between zero and three entries.
std::expected<std::vector<FirmwareAPIMetadata>, LocalizedError> UpdateProduct::fetchCatalogue(
    const std::string& deviceVersion, const std::string& deviceModel, const std::string& token) const
{
    // The set keeps an entry that several tags return once; the list keeps the query order.
    Gathered gathered;
    std::vector<FirmwareAPIMetadata> ordered;
    for (auto tag : {FirmwareAPITag::support, FirmwareAPITag::beta, FirmwareAPITag::official}) {
        platform::dispatch::Group group;
        group.enter();
        // The size before the query shows afterwards whether the reply added something new. If
        // support and beta both return A and official returns B, the sizes run 1, 1, 2 and the
        // list becomes A, B.
        const size_t before = gathered.candidates.size();
        std::optional<FirmwareAPIMetadata> taken;
        firmwareClient.getVersions(productName, std::nullopt, std::nullopt, tag, deviceVersion, deviceModel, token,
                                   [&](std::optional<std::vector<FirmwareAPIMetadata>> list,
                                       std::optional<FirmwareAPIError> named, std::optional<CloudAPIError> other) {
                                       getVersions(gathered, std::move(list), std::move(named), std::move(other));
                                       group.leave();
                                   });
        group.wait();
        // The first failed query ends the whole check; entries gathered from earlier tags are
        // dropped rather than returned as a partial answer.
        if (gathered.error)
            return std::unexpected(*gathered.error);
        // An empty reply leaves "last" at an earlier tag's entry, so "last" may be used only when
        // the set has grown.
        if (gathered.candidates.size() > before)
            ordered.push_back(gathered.last);
    }
    return ordered;
}

// Handles the reply to one query: it leaves either an error or one picked entry in "gathered",
// which fetchCatalogue reads once the group is left.
void UpdateProduct::getVersions(Gathered& gathered, std::optional<std::vector<FirmwareAPIMetadata>> list,
                                std::optional<FirmwareAPIError> named, std::optional<CloudAPIError> other) const
{
    // When both errors are present, the firmware API's own one is reported.
    if (named || other) {
        LocalizedError error = named ? LocalizedError(*named) : LocalizedError(*other);
        appLog().log("getVersions failed: " + error.localizedDescription());
        gathered.error = std::move(error);
        return;
    }
    if (!list) {
        appLog().log("getVersions failed: no data");
        gathered.error = CloudAPIError::noData();
        return;
    }
    // An empty list is a valid answer, not an error, so the remaining tags are still asked.
    if (list->empty())
        return;
    // The catalogue lists the newest entry first; a portable device on a current build takes
    // the second of two builds of one release.
    size_t index = 0;
    // Index 0 stands for every other product, for a list whose entries differ in release, and for
    // a legacy build. Index 1 relies on sameReleaseTriple having accepted the list, since the only
    // size check here is the one for an empty list.
    if (rawValue(productName) == "quiven-tessuk") {
        if (!sameReleaseTriple(*list)) {
            appLog().log("getVersions:versionsCompletion: tessuk fallback to newest");
        } else if (isLegacyTessukBuild()) {
            appLog().log("getVersions:versionsCompletion: tessuk selecting .part");
        } else {
            appLog().log("getVersions:versionsCompletion: tessuk selecting .fw");
            index = 1;
        }
    } else {
        appLog().log("getVersions:versionsCompletion: not tessuk");
    }
    gathered.last = (*list)[index];
    gathered.candidates.insert(gathered.last);
}

}  // namespace quiven
