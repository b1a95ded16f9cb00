// The mails the service would send: activation links after an enrolment, password-reset links.
// Tests and the control command `mail` read them as a user reads an inbox; nothing leaves the
// machine.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::cloud {

struct Mail {
    uint64_t seq = 0;
    int64_t time = 0;
    std::string to, kind, subject, text;  // kind: "activation" or "reset"
    nlohmann::json data;                  // what the link carries, e.g. {org_id, token}
};

class MailOutbox {
public:
    const Mail& send(Mail mail);
    // Every mail, oldest first; only those to the address when it is not empty.
    nlohmann::json list(const std::string& to = {}) const;
    const std::vector<Mail>& all() const { return mails_; }

private:
    std::vector<Mail> mails_;
    uint64_t next_ = 1;
};

}  // namespace sim::cloud
