// The one error value that completions report: any error type with a stable code and an English
// text, kept with its type so that a caller can ask for the typed error it came from.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quiven {

template <class E>
concept Describable = requires(const E& e) {
    { e.code() } -> std::convertible_to<std::string_view>;
    { e.localizedDescription() } -> std::convertible_to<std::string>;
};

class LocalizedError {
public:
    template <Describable E>
        requires(!std::same_as<std::remove_cvref_t<E>, LocalizedError>)
    LocalizedError(E error) : model_(std::make_shared<const Holder<E>>(std::move(error)))
    {
    }

    std::string code() const { return model_->code(); }
    std::string localizedDescription() const { return model_->localizedDescription(); }

    // The typed error, or null when the error is of another type.
    template <class E>
    const E* as() const
    {
        auto* holder = dynamic_cast<const Holder<E>*>(model_.get());
        return holder ? &holder->error : nullptr;
    }
    template <class E>
    bool is(const E& error) const
    {
        const E* mine = as<E>();
        return mine && *mine == error;
    }

private:
    struct Model {
        virtual ~Model() = default;
        virtual std::string code() const = 0;
        virtual std::string localizedDescription() const = 0;
    };
    template <class E>
    struct Holder final : Model {
        explicit Holder(E e) : error(std::move(e)) {}
        std::string code() const override { return std::string(error.code()); }
        std::string localizedDescription() const override { return error.localizedDescription(); }
        E error;
    };
    std::shared_ptr<const Model> model_;
};

// A completion that learns only whether the operation failed.
using ErrorCompletion = std::function<void(std::optional<LocalizedError>)>;

}  // namespace quiven
