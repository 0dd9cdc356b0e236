// Entry point of the stand-in program on Linux.
#include "app/startup.h"

int main()
{
    return run_program(nullptr);
}
