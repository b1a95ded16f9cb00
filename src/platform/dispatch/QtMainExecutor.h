// Routes the main queue to the Qt event loop of the application object, for the programs and
// tests that run one: blocks posted to Queue::main() then run on the Qt main thread, in order,
// between events, so a QCoro task resumed from a main-queue block runs where Qt expects it.
#pragma once

namespace platform::dispatch {

// Call once, on the thread that created the QCoreApplication (or a subclass), after creating it.
// Blocks posted once the application object is gone are dropped: nothing runs them any more.
void installQtMainExecutor();

}  // namespace platform::dispatch
