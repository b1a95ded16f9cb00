/*
 * Turns the standard defaults into a plain options struct, and keeps one such snapshot for the
 * process.
 */
#include "foundation/preferences/Preferences.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

Preferences Preferences::read(const platform::defaults::Defaults& defaults)
{
    Preferences p;
    p.quivenLaunchDebug = defaults.boolean("debug");
    p.quivenLaunchCloud = defaults.string("cloud").value_or("");
    p.quivenLaunchDisableLoginItem = defaults.boolean("disableLoginItem");
    // The presence test keeps -1 for an absent key, so a given 0 remains distinguishable from no
    // choice.
    p.quivenLaunchCustomRAIDLevel = defaults.object("customRAIDLevel") ? defaults.integer("customRAIDLevel") : -1;
    p.quivenLaunchLoginItemMigration = defaults.boolean("quivenLaunchLoginItemMigration");
    p.quivenLaunchResetDefaults = defaults.boolean("resetDefaults");
    return p;
}

const Preferences& Preferences::shared()
{
    // Later changes to the defaults do not show here; call read() for fresh values.
    static const platform::oslog::Immortal<Preferences> shared(read(platform::defaults::Defaults::standard()));
    return *shared;
}

}  // namespace quiven
