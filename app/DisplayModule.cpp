// The display module: the window, the GL renderer and what only they need.
// It holds none of the engine; those symbols resolve to the executable's.
#include "app/GlDisplay.h"

extern "C" app::RunDisplay* ragslice_open_display(const app::DisplayOptions& options) {
  return app::OpenGlRunDisplay(options).release();
}
