// A DiskArbitration double for the pipeline's tests: disks are the IOMedia entries the stand-in
// driver publishes through the IOKit stand-in. Claims succeed unless a test holds them back or
// makes them dissent.
#pragma once

#include <chrono>
#include <functional>

#include "driver/driver_da.h"

namespace iokit_da {

const driver_da_ops* ops();

// How the next claims answer.
enum class Claims { Succeed, Dissent, Hold };
void setClaims(Claims mode);
// While blind, no disk is reported to peek callbacks.
void setBlind(bool blind);
// Answers the held claims with success; returns how many there were.
int releaseHeld();
// Number of claims asked for since the last reset.
int claimCount();
// Waits until at least n claims were asked for; false after the timeout.
bool waitForClaims(int n, std::chrono::seconds timeout = std::chrono::seconds(20));
void reset();

}  // namespace iokit_da
