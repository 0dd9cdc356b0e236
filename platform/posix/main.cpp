// Entry point of the stand-in program on Linux. Kept through link-time
// optimisation: our own _start calls it from assembly.
#include "app/startup.h"

__attribute__((used)) int main()
{
    return run_program(nullptr);
}
