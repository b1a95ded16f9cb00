/*
 * Gives typed reads and change callbacks for a fixed set of keys in one defaults object. The
 * process-wide object is opened lazily or replaced under one mutex, and an instance handed out
 * holds its own shared pointer to whichever object was current. Reads go straight to that object
 * without the mutex. The observe methods pair a key with its getter and pass both to observeKey,
 * so a callback and a direct read interpret the key alike.
 */
#include "foundation/preferences/AppGroupDefaults.h"

#include "security/QuivenAppGroups.h"

#include <mutex>

namespace quiven {

using platform::combine::AnyCancellable;
using platform::defaults::Defaults;

namespace {

// The separate flag is needed because a null pointer is a valid outcome: it is kept, and the suite
// is not tried again on the next call.
struct Shared {
    std::mutex mutex;
    bool opened = false;
    std::shared_ptr<Defaults> defaults;
};

Shared& shared()
{
    // Allocated once and not freed, so the mutex stays usable for code that runs during static
    // destruction.
    static Shared* s = new Shared;
    return *s;
}

}  // namespace

AppGroupDefaults AppGroupDefaults::appGroup()
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.opened) {
        s.defaults = Defaults::suite(QuivenAppGroups::common());
        s.opened = true;
    }
    return AppGroupDefaults(s.defaults);
}

void AppGroupDefaults::setAppGroup(std::shared_ptr<Defaults> defaults)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.defaults = std::move(defaults);
    // Marks even a null replacement as opened, or the next appGroup() would open the real suite
    // over it. Instances handed out earlier keep the object they had.
    s.opened = true;
}

AppGroupDefaults::AppGroupDefaults(std::shared_ptr<Defaults> defaults) : defaults_(std::move(defaults)) {}

bool AppGroupDefaults::quivenMenuBar() const
{
    return defaults_ && defaults_->boolean("quivenMenuBar");
}

std::optional<std::string> AppGroupDefaults::quivenLoggedInUser() const
{
    return defaults_ ? defaults_->string("quivenLoggedInUser") : std::nullopt;
}

std::optional<AppGroupDefaults::Date> AppGroupDefaults::quivenUpdateAvailable() const
{
    return defaults_ ? defaults_->date("quivenUpdateAvailable") : std::nullopt;
}

bool AppGroupDefaults::quivenUpdateCheckInterval() const
{
    return defaults_ && defaults_->boolean("quivenUpdateCheckInterval");
}

std::optional<std::string> AppGroupDefaults::quivenLaunchTab() const
{
    return defaults_ ? defaults_->string("quivenLaunchTab") : std::nullopt;
}

std::optional<AppGroupDefaults::Date> AppGroupDefaults::quivenLastUpdateCheck() const
{
    return defaults_ ? defaults_->date("quivenLastUpdateCheck") : std::nullopt;
}

template <class T>
AnyCancellable AppGroupDefaults::observeKey(const char* key, T (AppGroupDefaults::*read)() const,
                                            Observer<T> observer, Queue queue) const
{
    if (!defaults_)
        return AnyCancellable();
    // Captured by value below, so the callback shares ownership of the defaults object and does
    // not depend on the lifetime of the instance it was made from.
    AppGroupDefaults self(defaults_);
    // The delivered value is ignored and the key is read again through the getter, so after two
    // quick writes, "a" then "b", a late first callback may already see "b".
    return defaults_->observe(
        key, [self, read, observer = std::move(observer)](const auto&) { observer((self.*read)()); },
        std::move(queue));
}

AnyCancellable AppGroupDefaults::observeQuivenMenuBar(Observer<bool> o, Queue q) const
{
    return observeKey("quivenMenuBar", &AppGroupDefaults::quivenMenuBar, std::move(o), std::move(q));
}

AnyCancellable AppGroupDefaults::observeQuivenLoggedInUser(Observer<std::optional<std::string>> o, Queue q) const
{
    return observeKey("quivenLoggedInUser", &AppGroupDefaults::quivenLoggedInUser, std::move(o), std::move(q));
}

AnyCancellable AppGroupDefaults::observeQuivenUpdateAvailable(Observer<std::optional<Date>> o, Queue q) const
{
    return observeKey("quivenUpdateAvailable", &AppGroupDefaults::quivenUpdateAvailable, std::move(o), std::move(q));
}

AnyCancellable AppGroupDefaults::observeQuivenUpdateCheckInterval(Observer<bool> o, Queue q) const
{
    return observeKey("quivenUpdateCheckInterval", &AppGroupDefaults::quivenUpdateCheckInterval, std::move(o),
                      std::move(q));
}

AnyCancellable AppGroupDefaults::observeQuivenLaunchTab(Observer<std::optional<std::string>> o, Queue q) const
{
    return observeKey("quivenLaunchTab", &AppGroupDefaults::quivenLaunchTab, std::move(o), std::move(q));
}

AnyCancellable AppGroupDefaults::observeQuivenLastUpdateCheck(Observer<std::optional<Date>> o, Queue q) const
{
    return observeKey("quivenLastUpdateCheck", &AppGroupDefaults::quivenLastUpdateCheck, std::move(o), std::move(q));
}

}  // namespace quiven
