// The holder of the application's active cloud client. Creating it switches the whole process to
// the given environment; the client may be replaced at any time.
#pragma once

#include <memory>

#include "cloud/api/QuivenAPIService.h"
#include "foundation/NetworkEnvironment.h"

namespace quiven {

class QuivenAPI {
public:
    // A mock client when `mock` is set, else the real one; either fresh, at `release`, no tokens.
    QuivenAPI(bool mock, NetworkEnvironment env);

    QuivenAPIService& client() { return *client_; }
    void setClient(std::shared_ptr<QuivenAPIService> client) { client_ = std::move(client); }

private:
    std::shared_ptr<QuivenAPIService> client_;
};

}  // namespace quiven
