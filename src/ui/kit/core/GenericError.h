// The message-only error lives with the alert record, below the models that raise it.
#pragma once

#include "foundation/alert/GenericError.h"
