// The label editor's feature switch, read from the main bundle's Info.
#pragma once

namespace quiven {

class Environment {
public:
    // True when the Info value "EPD_EDITOR_ENABLED" is a text that, lowercased, is "yes" ("YES"
    // and "Yes" too); false when it is missing, not a text (a Boolean true included) or any other
    // text. Read afresh at each call. It decides whether the main window has a Label tab.
    static bool isEPDEditorEnabled();
};

}  // namespace quiven
