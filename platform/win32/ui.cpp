// The Windows user interface (placeholder until the window arrives).
#include "platform/platform.h"

namespace platform {

void post_message(WindowRef, unsigned) {}
void send_message(WindowRef, unsigned, const void*) {}
void set_progress(WindowRef, unsigned) {}
void message_box(WindowRef, const char*, const char*, BoxIcon) {}
bool init_ui(void*) { return true; }
bool create_progress_window(SfxApp*) { return false; }
int run_message_loop() { return 0; }
void set_window_title(WindowRef, const char*) {}
void show_window(WindowRef) {}
void destroy_window(WindowRef) {}
void set_status_text(WindowRef, const char*) {}
int run_options_dialog(SfxApp*) { return 1; }
bool begin_measure(WindowRef, int*) { return false; }
int measure_text(WindowRef, const char*) { return -1; }
void end_measure(WindowRef) {}

}  // namespace platform
