// C runtime functions that the portable code uses and msvcrt.dll, the C
// runtime the Windows program links against, does not export.
#include <string.h>

extern "C" size_t strnlen(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}
