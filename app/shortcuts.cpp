// Shortcuts and the launch after extraction. Neither exists yet: these
// placeholders keep the end of a run in place until they arrive.
#include "app/shortcuts.h"

void create_selected_shortcuts(SfxApp*) {}

void launch_after_extract(SfxApp*) {}
