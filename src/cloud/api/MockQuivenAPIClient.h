// The cloud client without a network: every call answers with the canned JSON file that its
// endpoint names in the package's resource bundle. It builds no request, takes no token and
// logs nothing; an endpoint without a canned reply fails with {"Invalid URL", 404}.
#pragma once

#include "cloud/api/QuivenAPIClient.h"

namespace quiven {

class MockQuivenAPIClient : public QuivenAPIClient {
public:
    QCoro::Task<Outcome> send(const Endpoint& endpoint, Decode decode, MatchError match) override;
};

}  // namespace quiven
