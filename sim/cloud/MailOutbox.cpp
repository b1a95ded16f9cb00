/*
 * Numbers mails from 1 in sending order and lists them as JSON.
 */
#include "sim/cloud/MailOutbox.h"

#include <QString>

namespace sim::cloud {

// The reference holds only until the next send, which may move the vector's elements.
const Mail& MailOutbox::send(Mail mail)
{
    mail.seq = next_++;
    mails_.push_back(std::move(mail));
    return mails_.back();
}

nlohmann::json MailOutbox::list(const std::string& to) const
{
    nlohmann::json out = nlohmann::json::array();
    // Case folding lets "Ann@x" find mail to "ann@X".
    auto folded = [](const std::string& s) { return QString::fromStdString(s).toCaseFolded(); };
    for (const auto& m : mails_)
        if (to.empty() || folded(m.to) == folded(to))
            out.push_back({{"seq", m.seq}, {"time", m.time}, {"to", m.to}, {"kind", m.kind}, {"subject", m.subject},
                           {"text", m.text}, {"data", m.data}});
    return out;
}

}  // namespace sim::cloud
