#pragma once

// The log-escaping function lives with the log (core/log/LogText.h); this
// header stays for code that still includes it from here.
#include "core/log/LogText.h"
