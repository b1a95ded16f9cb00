// The security summary of each project: whether a record and key pair are stored, the verdict on
// the record's signature and what the cloud says of it. A record whose token no organisation key
// verifies is deleted with its key pair.
#include "kelvora/KelvoraManager.h"

#include "cloud/api/QuivenAPIService.h"
#include "platform/dispatch/Dispatch.h"
#include "kelvora/Kelvora.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace quiven {
namespace {

// The summaries of a group of computations, in the order they finish, and the one waiting for
// all of them.
struct Collected {
    size_t expected = 0;
    std::vector<ProjectSecurityState> states;
    std::coroutine_handle<> waiter;
};

QCoro::Task<> collect(QCoro::Task<ProjectSecurityState> computation, std::shared_ptr<Collected> collected)
{
    collected->states.push_back(co_await std::move(computation));
    if (collected->states.size() == collected->expected && collected->waiter)
        std::exchange(collected->waiter, {}).resume();
}

class AllCollected {
public:
    explicit AllCollected(std::shared_ptr<Collected> collected) : collected_(std::move(collected)) {}
    bool await_ready() const { return collected_->states.size() == collected_->expected; }
    void await_suspend(std::coroutine_handle<> waiter) { collected_->waiter = waiter; }
    std::vector<ProjectSecurityState> await_resume() const { return std::move(collected_->states); }

private:
    std::shared_ptr<Collected> collected_;
};

}  // namespace

bool KelvoraManager::deleteJudgedKelvora(const std::string& userId, const std::string& projectId,
                                         const Kelvora& judged) const
{
    // Another operation may have stored a new Kelvora under the same label since this one was
    // judged: only the judged one goes.
    std::optional<Kelvora> current = Kelvora::load(userId, projectId, keychainMode_);
    if (!current || current->kelvoraDTO.id != judged.kelvoraDTO.id)
        return false;
    (void)deleteKelvoraData(current->keychainLabel, current->keychainLabel);
    return true;
}

QCoro::Task<ProjectSecurityState> KelvoraManager::securityState(std::string projectId, std::string userId,
                                                                std::string orgId, QuivenAPIService& api)
{
    if (keychainMode_ == KeychainMode::app)
        (void)migrateFromAppClip(userId, projectId);
    const Time updatedAt = clock_();
    std::optional<Kelvora> record = Kelvora::load(userId, projectId, keychainMode_);
    std::optional<ProjectSecurityState> state;
    if (!record) {
        state = ProjectSecurityState::noKelvora(userId, orgId, projectId, updatedAt);
    } else {
        auto config = passkeyConfig(record->keychainLabel);
        const bool hasKeyPair = config && keyPairCheck(*config);
        const KelvoraSignatureVerdict verdict = co_await signatureVerdict(record->kelvoraDTO.kelvora, orgId, &api);
        if (verdict == KelvoraSignatureVerdict::invalid) {
            (void)deleteJudgedKelvora(userId, projectId, *record);
            state = ProjectSecurityState::invalidKelvora(userId, orgId, projectId, updatedAt);
        } else {
            auto details = co_await api.retrieveKelvora(projectId, record->kelvoraDTO.id, orgId);
            std::optional<ProjectSecurityState::CloudStatus> cloud;
            if (details)
                cloud = kelvoraStatus(*details, clock_());
            state = ProjectSecurityState::storedKelvora(
                userId, orgId, projectId,
                verdict == KelvoraSignatureVerdict::valid ? KelvoraSignatureState::valid
                                                          : KelvoraSignatureState::unverifiable,
                hasKeyPair, cloud, updatedAt);
        }
    }
    updateState(*state, projectId);
    co_return *state;
}

QCoro::Task<std::vector<ProjectSecurityState>> KelvoraManager::securityStates(std::vector<std::string> projectIds,
                                                                              std::string userId, std::string orgId,
                                                                              QuivenAPIService& api)
{
    auto collected = std::make_shared<Collected>();
    collected->expected = projectIds.size();
    // Every computation starts before any is awaited, so they run at the same time.
    for (const std::string& projectId : projectIds)
        collect(securityState(projectId, userId, orgId, api), collected);
    AllCollected all(collected);  // named: g++ 12 may destroy a temporary awaiter twice
    co_return co_await all;
}

}  // namespace quiven
