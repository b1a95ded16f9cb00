// The five looks of a QuivenButton.
#pragma once

#include "ui/kit/Image.h"
#include "ui/kit/QuivenColor.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>
#include <variant>

namespace quiven {

struct ButtonConfig {
    // A two-line label in the colour; border and bezel stay as they are.
    struct notBorderedWithMultilineOnly {
        QString multilineText;
        QColor tint;
    };
    // Borderless, the symbol before the title; with `multiline` a two-line label after the
    // symbol (the text, or the button's title when there is none).
    struct notBorderedWithImage {
        QString systemSymbolName;
        QuivenColor tint;
        bool multiline = false;
        std::optional<QString> multilineText;
    };
    // Borderless, the symbol alone.
    struct notBorderedWithSystemImageOnly {
        QString systemSymbolName;
        std::optional<kit::SymbolConfiguration> symbolConfig;
        QuivenColor tint;
    };
    // Borderless, an image of the application alone, at the button's size when configured.
    struct notBorderedWithImageOnly {
        QString imageName;
        QuivenColor tint;
    };
    // The plain bordered push button with its title.
    struct basicBordered {};

    using Case = std::variant<notBorderedWithMultilineOnly, notBorderedWithImage, notBorderedWithSystemImageOnly,
                              notBorderedWithImageOnly, basicBordered>;

    template <class C>
    ButtonConfig(C value) : value(std::move(value))
    {
    }

    Case value;
};

}  // namespace quiven
