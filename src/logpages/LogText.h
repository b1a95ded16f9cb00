// A plain-text page, or a plain-text host report, carried as JSON {"text": ...}.
#pragma once

#include <string>

#include "json/Json.h"

namespace quiven {

struct LogText {
    std::string text;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogText> {
    static Result<quiven::LogText> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        quiven::LogText t;
        QV_TRY(t.text, obj.required<std::string>("text"));
        return t;
    }
    static Value encode(const quiven::LogText& t)
    {
        ObjectWriter w;
        w.set("text", t.text);
        return w.take();
    }
};
