// The label editor's feature switch, read from the main bundle's Info.
#pragma once

namespace quiven {

class Environment {
public:
    // True when the Info value "EPD_EDITOR_ENABLED" is the text "yes" (exactly); read afresh at
    // each call. It decides whether the main window has a Label tab.
    static bool isEPDEditorEnabled();
};

}  // namespace quiven
