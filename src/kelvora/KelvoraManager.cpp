/*
 * Ties together a project's stored record, its passkey and the cached security state. The keychain
 * mode fixed at construction decides which items are reached, and passkeyConfig turns a label and
 * mode into the settings the passkey manager needs. Deletion loads the record first and uses its
 * label for both record and keys. Cached states live in one table that is copied, changed and sent
 * again as a whole on the main queue.
 */
#include "kelvora/KelvoraManager.h"

#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/security/SecItem.h"
#include "security/Keychain.h"
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraItem.h"

#include <atomic>

namespace quiven {
namespace {

namespace sec = platform::security;

// The system time, one tick later than the previous reading when the clock has not moved on
// (or has gone back) since.
KelvoraManager::Time increasingSystemTime()
{
    // Shared by all callers in the process, so readings keep increasing across managers and
    // threads.
    static std::atomic<KelvoraManager::Time::rep> last{0};
    KelvoraManager::Time::rep now = std::chrono::system_clock::now().time_since_epoch().count();
    KelvoraManager::Time::rep previous = last.load();
    KelvoraManager::Time::rep next;
    do {
        // With last at 100, a clock reading of 100 or 90 gives 101, and a reading of 105 gives
        // 105. When another thread changes last first, the exchange reloads previous and the loop
        // computes next again, so no two callers get the same value.
        next = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, next));
    return KelvoraManager::Time(KelvoraManager::Time::duration(next));
}

void dumpLine(const std::string& line)
{
    Logger::shared().logDebug(line, LogCategory::general);
}

// An attribute of a listed item as the dump shows it: texts as they are, "?" when missing.
std::string attributeText(const sec::Dictionary& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || it->second.isNull())
        return "?";
    if (const std::string* text = it->second.asString())
        return *text;
    return it->second.description();
}

}  // namespace

// An empty clock falls back to the increasing system time; a supplied one is used as it is,
// without that guarantee.
KelvoraManager::KelvoraManager(KeychainMode keychainMode, Clock clock)
    : keychainMode_(keychainMode), clock_(clock ? std::move(clock) : Clock(increasingSystemTime))
{
}

std::string KelvoraManager::projectKeyLabel(std::string_view userId, std::string_view projectId)
{
    return std::string(userId) + ":" + std::string(projectId);
}

std::expected<PasskeyConfig, KelvoraError> KelvoraManager::passkeyConfig(const std::string& label) const
{
    return passkeyConfig(label, keychainMode_);
}

std::expected<PasskeyConfig, KelvoraError> KelvoraManager::passkeyConfig(const std::string& label, KeychainMode mode)
{
    // A mode that does not synchronise needs no access group, so this path cannot fail; only
    // synchronising modes depend on the group being available.
    if (!synchronizes(mode))
        return PasskeyConfig(label, false, std::nullopt);
    auto group = passkeyAccessGroup(mode);
    if (!group)
        return std::unexpected(KelvoraError::couldntFindTeamID());
    return PasskeyConfig(label, true, std::move(group));
}

bool KelvoraManager::keyPairCheck(const PasskeyConfig& config) const
{
    // The passkey manager's usability check is exactly these three steps, in this order.
    return passkeyManager_.hasUsableKeyPair(config);
}

std::optional<ProjectSecurityState> KelvoraManager::cachedState(const std::string& projectId) const
{
    // Works on a copy of the table, so the returned state does not follow later updates.
    StateTable table = states_.value();
    auto it = table.find(projectId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

void KelvoraManager::updateState(const ProjectSecurityState& state, const std::string& projectId)
{
    // Reading, changing and sending the table are separate steps; keeping them on the main queue
    // stops two updates from overwriting each other.
    platform::dispatch::Queue::main().assertCurrent();
    StateTable table = states_.value();
    table.insert_or_assign(projectId, state);
    states_.send(table);
}

std::expected<void, KelvoraError> KelvoraManager::deleteKelvoraData(const std::string& recordLabel,
                                                                    const std::string& passkeyLabel) const
{
    // The record goes first: if its deletion fails, the passkey is left untouched. The returned
    // error tells which stage stopped the work.
    if (!Kelvora::delete_(recordLabel, keychainMode_))
        return std::unexpected(KelvoraError::couldntDeleteKelvoraData());
    auto config = passkeyConfig(passkeyLabel);
    if (!config)
        return std::unexpected(config.error());
    if (!passkeyManager_.deleteKeys(*config))
        return std::unexpected(KelvoraError::couldntDeletePaskey());
    return {};
}

std::expected<bool, KelvoraError> KelvoraManager::deleteKelvora(const std::string& userId,
                                                                const std::string& projectId) const
{
    auto record = Kelvora::load(userId, projectId, keychainMode_);
    // No readable record means nothing to delete, which is reported as false and not as an error;
    // the passkey is not looked for in that case.
    if (!record)
        return false;
    auto deleted = deleteKelvoraData(record->keychainLabel, record->keychainLabel);
    if (!deleted)
        return std::unexpected(deleted.error());
    return true;
}

void KelvoraManager::debugDumpKeys(const std::string& userId, const std::string& projectId) const
{
    auto record = Kelvora::load(userId, projectId, keychainMode_);
    if (!record)
        return;
    // The config declared in the first condition stays in scope for the second, which runs only
    // when it is valid. A failure in either is logged, and the item listing below still follows.
    if (auto config = passkeyConfig(record->keychainLabel); !config)
        dumpLine("Failed to create passkey config for debug dump");
    else if (auto listed = passkeyManager_.allKeys(*config); !listed)
        dumpLine("Failed to dump keys for kelvora: " + listed.error().message());

    // Lists by service and group, not by label, so the lines can cover records of other projects
    // too.
    auto items = Keychain(KelvoraItem::kService, kelvoraAccessGroup(keychainMode_)).getAllItems();
    if (!items) {
        dumpLine("Kelvora debug dump: no items or failed to fetch");
        return;
    }
    for (const sec::Dictionary& item : *items)
        dumpLine("Kelvora item -> account: " + attributeText(item, sec::kSecAttrAccount)
                 + ", sync: " + attributeText(item, sec::kSecAttrSynchronizable)
                 + ", accessGroup: " + attributeText(item, sec::kSecAttrAccessGroup));
}

}  // namespace quiven
