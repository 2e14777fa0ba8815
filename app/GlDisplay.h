#pragma once

#include <memory>

#include "app/Display.h"

namespace app {

/// The run's display on the window library and the GL renderer: what the
/// display module holds. Tests that draw link it in and call it directly.
std::unique_ptr<RunDisplay> OpenGlRunDisplay(const DisplayOptions& options);

}  // namespace app

/// The display module's entry point, looked up by name after dlopen; the
/// caller owns the returned display.
extern "C" app::RunDisplay* ragslice_open_display(const app::DisplayOptions& options);
