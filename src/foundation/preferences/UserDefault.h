// Binds one key of a defaults suite to a typed, optional value (none: absent) and publishes
// every value written through it in this process, on the writing thread.
#pragma once

#include "foundation/preferences/DefaultsBridge.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/defaults/Defaults.h"

#include <functional>
#include <memory>

namespace quiven {

template <class Value>
class UserDefault {
public:
    using Publisher = platform::combine::PassthroughSubject<std::optional<Value>>;

    // Opens the suite; the container is none when the suite name is refused.
    UserDefault(std::string key, std::string suiteName)
        : key_(std::move(key)), suiteName_(std::move(suiteName)), container_(platform::defaults::Defaults::suite(suiteName_))
    {
    }

    const std::string& key() const { return key_; }
    const std::string& suiteName() const { return suiteName_; }
    const std::shared_ptr<platform::defaults::Defaults>& container() const { return container_; }
    const Publisher& publisher() const { return publisher_; }

    // The stored object when it is of the stored type; none when absent, of another type, or
    // when there is no container.
    std::optional<Value> wrappedValue() const
    {
        if (!container_)
            return std::nullopt;
        auto raw = container_->object(key_);
        return raw ? DefaultsBridge<Value>::fromValue(*raw) : std::nullopt;
    }

    // Stores the value (none removes the key) when there is a container, then publishes it.
    void setWrappedValue(const std::optional<Value>& value) const
    {
        if (container_) {
            if (value)
                container_->set(key_, DefaultsBridge<Value>::toValue(*value));
            else
                container_->remove(key_);
        }
        publisher_.send(value);
    }

    // Reads, lets the change edit and writes back as one write (one no other process can come
    // between), then publishes the result. A stored value of another type is left alone unless
    // the change sets a value.
    void modify(const std::function<void(std::optional<Value>&)>& change) const
    {
        std::optional<Value> result;
        if (container_) {
            container_->modify(key_, [&](std::optional<platform::defaults::Value>& raw) {
                std::optional<Value> typed = raw ? DefaultsBridge<Value>::fromValue(*raw) : std::nullopt;
                const std::optional<Value> before = typed;
                change(typed);
                if (!(typed == before))
                    raw = typed ? std::optional(DefaultsBridge<Value>::toValue(*typed)) : std::nullopt;
                result = std::move(typed);
            });
        } else {
            change(result);
        }
        publisher_.send(result);
    }

    // Only writes through this wrapper in this process show here.
    platform::combine::AnyPublisher<std::optional<Value>> projectedValue() const
    {
        return publisher_.eraseToAnyPublisher();
    }

private:
    std::string key_;
    std::string suiteName_;
    std::shared_ptr<platform::defaults::Defaults> container_;
    Publisher publisher_;
};

}  // namespace quiven
