// Entry point of the stand-in program on Linux. Kept through link-time
// optimisation: our own _start calls it from assembly.
#include "app/startup.h"
#include "platform/posix/ui.h"

__attribute__((used)) int main()
{
    // Before anything else happens: a Ctrl-C (or SIGTERM, SIGHUP) that comes
    // while the program still starts then waits for the window instead of
    // ending the process.
    block_mouse_signals();
    return run_program(nullptr);
}
