// Runs at most one Kelvora resolution at a time per user, organisation and project, and lets
// every caller that asks meanwhile share its outcome. Resolutions of different keys run at the
// same time. Lives on the main thread: its table is only touched there.
//
// The key carries the user and organisation beside the project, so that a caller never
// receives a record that was resolved for another user of the same project.
#pragma once

#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraError.h"

#include <QCoroTask>

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quiven {

class KelvoraRequestCoordinator {
public:
    using Outcome = std::expected<Kelvora, KelvoraError>;
    using Operation = std::function<QCoro::Task<Outcome>()>;

    struct Key {
        std::string userId;
        std::string orgId;
        std::string projectId;
        auto operator<=>(const Key&) const = default;
    };

    KelvoraRequestCoordinator();
    ~KelvoraRequestCoordinator();
    KelvoraRequestCoordinator(const KelvoraRequestCoordinator&) = delete;
    KelvoraRequestCoordinator& operator=(const KelvoraRequestCoordinator&) = delete;

    // The outcome of the key's one running resolution: while one runs, the caller waits for it
    // and its own operation is never called; otherwise the operation starts a new one. Every
    // caller gets the same record or the same error. The resolution runs to its end whatever
    // becomes of its callers, also when the coordinator goes first; it is forgotten as soon as
    // it ends, so the next call starts anew. An operation that throws ends the resolution with
    // requestFailed and the exception's text.
    QCoro::Task<Outcome> request(Key key, Operation operation);

    // Resolutions running now.
    size_t inFlightCount() const;

    struct Table;  // opaque

private:
    std::shared_ptr<Table> table_;
};

}  // namespace quiven
