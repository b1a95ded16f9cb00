// The app-group suite's defaults object with its six observable properties. Each property is
// named after its key; its observers are told of every change of the key, made by any program.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "platform/defaults/Defaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class AppGroupDefaults {
public:
    using Date = platform::defaults::Date;
    template <class T>
    using Observer = std::function<void(const T&)>;

    // The suite's object, opened on first use for QuivenAppGroups::common(); replaceable.
    static AppGroupDefaults appGroup();
    static void setAppGroup(std::shared_ptr<platform::defaults::Defaults> defaults);

    explicit AppGroupDefaults(std::shared_ptr<platform::defaults::Defaults> defaults);
    const std::shared_ptr<platform::defaults::Defaults>& defaults() const { return defaults_; }

    // Boolean readings (absent: false), text readings, and dates when the stored object is one.
    bool quivenMenuBar() const;
    std::optional<std::string> quivenLoggedInUser() const;
    std::optional<Date> quivenUpdateAvailable() const;
    bool quivenUpdateCheckInterval() const;
    std::optional<std::string> quivenLaunchTab() const;
    std::optional<Date> quivenLastUpdateCheck() const;

    // Each calls the observer with the property's new value whenever its key changes; on the
    // queue when given.
    using Queue = std::optional<platform::dispatch::Queue>;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenMenuBar(Observer<bool> o, Queue q = {}) const;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenLoggedInUser(Observer<std::optional<std::string>> o, Queue q = {}) const;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenUpdateAvailable(Observer<std::optional<Date>> o, Queue q = {}) const;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenUpdateCheckInterval(Observer<bool> o, Queue q = {}) const;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenLaunchTab(Observer<std::optional<std::string>> o, Queue q = {}) const;
    [[nodiscard]] platform::combine::AnyCancellable observeQuivenLastUpdateCheck(Observer<std::optional<Date>> o, Queue q = {}) const;

private:
    template <class T>
    platform::combine::AnyCancellable observeKey(const char* key, T (AppGroupDefaults::*read)() const,
                                                 Observer<T> observer, Queue queue) const;

    std::shared_ptr<platform::defaults::Defaults> defaults_;
};

}  // namespace quiven
