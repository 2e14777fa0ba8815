#pragma once

// core::Event lives in core_log, below the engine, so that the pure cutting
// library can raise its worker's reports without engine types.
#include "core/log/Event.h"  // IWYU pragma: export
