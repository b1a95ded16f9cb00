/*
 * Keeps the armed injections in a queue and gives them out one at a time. Each public take
 * function describes what has just happened as a predicate for takeFirst, which walks the queue in
 * the order of arming and removes what it returns, so an entry acts once. The predicates test the
 * target first, which lets entries for calls, openings, registry writes and disk operations share
 * one queue. There is no locking here: callers on several threads must hold a lock of their own.
 */
#include "sim/server/Injections.h"

#include <nlohmann/json.hpp>

namespace sim {

// Two failures armed for the same call are used up by two successive calls, the older one first.
// An entry bound to another device is passed over and keeps its place.
std::optional<Injection> Injections::takeFirst(const std::string& fguid,
                                               const std::function<bool(const Injection&)>& match)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((!it->fguid.empty() && it->fguid != fguid) || !match(*it))
            continue;
        // Copied before the erase, which destroys the entry and invalidates the iterator; the loop
        // may not go on after it.
        Injection i = *it;
        pending_.erase(it);
        return i;
    }
    return std::nullopt;
}

// An unset criterion matches anything, a set one needs a value to compare with. An entry with
// opcode 2 and no lid takes any log-page read; with lid 5 it ignores a command for which the
// caller passes no lid. The action is not tested, so the caller has to look at what it gets.
std::optional<Injection> Injections::take(uint32_t selector, std::optional<uint8_t> opcode, const std::string& fguid,
                                          std::optional<uint8_t> lid)
{
    return takeFirst(fguid, [&](const Injection& i) {
        return i.target == Injection::Target::Call && (!i.selector || *i.selector == selector) &&
               (!i.opcode || (opcode && *i.opcode == *opcode)) && (!i.lid || (lid && *i.lid == *lid));
    });
}

// Comparing the optional selector with a number is false while it is unset. A delay or hang for
// the same selector is also left in the queue.
std::optional<Injection> Injections::takeCallFailure(uint32_t selector, const std::string& fguid)
{
    return takeFirst(fguid, [&](const Injection& i) {
        return i.target == Injection::Target::Call && i.action == Injection::Action::Fail && i.selector == selector;
    });
}

// Kept apart from takeCallFailure so that a caller can tell a call that fails from one that
// completes without effect, even if both are armed for one selector.
std::optional<Injection> Injections::takeCallStall(uint32_t selector, const std::string& fguid)
{
    return takeFirst(fguid, [&](const Injection& i) {
        return i.target == Injection::Target::Call && i.action == Injection::Action::Stall && i.selector == selector;
    });
}

// The action needs no test here or for registry writes: injectCompletionLocked accepts nothing but
// Fail for these two targets.
std::optional<Injection> Injections::takeOpenFailure(const std::string& fguid)
{
    return takeFirst(fguid, [](const Injection& i) { return i.target == Injection::Target::Open; });
}

std::optional<Injection> Injections::takePropertyFailure(const std::string& key, const std::string& fguid)
{
    return takeFirst(fguid, [&](const Injection& i) {
        return i.target == Injection::Target::Property && i.property == key;
    });
}

// Refusals carry no fguid, so the device test in takeFirst lets them through whatever is passed.
// The disk name takes over that part, and an entry without one matches any disk.
std::optional<Injection> Injections::takeDiskRefusal(const std::string& op, const std::string& bsd)
{
    return takeFirst("", [&](const Injection& i) {
        return i.target == Injection::Target::DiskArbitration && i.daOp == op && (i.bsd.empty() || i.bsd == bsd);
    });
}

// Lists the queue in the order of arming without taking anything from it. Criteria that are unset
// are left out, so a missing key means "any".
nlohmann::json Injections::toJson() const
{
    auto out = nlohmann::json::array();
    for (const auto& i : pending_) {
        nlohmann::json j = {{"action", i.action == Injection::Action::Fail ? "fail"
                                       : i.action == Injection::Action::Delay ? "delay"
                                       : i.action == Injection::Action::Hang  ? "hang"
                                       : i.action == Injection::Action::Hold  ? "hold" : "reject"}};
        if (i.target == Injection::Target::Open)
            j["open"] = true;
        if (i.target == Injection::Target::Property)
            j["property"] = i.property;
        if (i.target == Injection::Target::DiskArbitration) {
            // Replaces the object built above, whose action would otherwise be the default "fail";
            // it must therefore come before the selector, opcode, lid and device are added.
            j = {{"action", "da"}, {"op", i.daOp}, {"status", i.daStatus}};
            if (!i.bsd.empty())
                j["bsd"] = i.bsd;
        }
        if (i.selector)
            j["selector"] = *i.selector;
        if (i.opcode)
            j["opcode"] = *i.opcode;
        if (i.lid)
            j["lid"] = *i.lid;
        if (!i.fguid.empty())
            j["device"] = i.fguid;
        out.push_back(j);
    }
    return out;
}

}  // namespace sim
