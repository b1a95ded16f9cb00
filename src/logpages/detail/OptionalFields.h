// Most page records are a flat list of optional fields under fixed keys. Such a record lists its
// fields once, in declaration order, in a static template:
//     template <class Self, class Visit> static void fields(Self& self, Visit&& visit)
//     { visit("name", self.name); visit("1pod", self.pod); ... }
// and OptionalFieldsCoder<R> decodes and encodes it by that list: every key is read only when
// present and not null, a present value of the wrong kind fails the record, unknown keys are
// ignored, and only set fields are written.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "foundation/json/Json.h"

namespace quiven::logpages::detail {

template <class R>
struct OptionalFieldsCoder {
    static json::Result<R> decode(const json::Node& n)
    {
        QV_TRY(auto obj, json::ObjectReader::from(n));
        R record{};
        std::optional<json::DecodeError> failure;
        R::fields(record, [&](std::string_view key, auto& field) {
            if (failure)
                return;
            using T = typename std::remove_reference_t<decltype(field)>::value_type;
            auto value = obj.template optional<T>(key);
            if (value)
                field = std::move(*value);
            else
                failure = std::move(value.error());
        });
        if (failure)
            return std::unexpected(std::move(*failure));
        return record;
    }

    static json::Value encode(const R& record)
    {
        json::ObjectWriter w;
        R::fields(record, [&](std::string_view key, const auto& field) { w.setOptional(key, field); });
        return w.take();
    }
};

}  // namespace quiven::logpages::detail
