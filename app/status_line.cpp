// The status line: the path of the entry being extracted, shortened in the
// middle with "..." until it fits the control.
//
// Each pass halves `work`, drops the byte at the cut (and the one after it
// when that one could be the trail byte of a two-byte character) and shows
// the first half, "...", and the rest. `work` never contains the "...", so
// it occurs exactly once in what is shown, and each pass makes `work`
// shorter, so the walk ends. No half character is shown before "...": a
// first half ending in a Shift-JIS lead byte loses that byte.
#include "app/status_line.h"

#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"

namespace {

const char ELLIPSIS[] = "...";

bool is_display_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A byte that may follow a lead byte as the second half of a character.
bool may_be_trail_byte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// `\`, `/` and 0xFF outside two-byte characters become `/`, in place.
void slashes_for_display(char* text)
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
        if (is_display_lead_byte(*p)) {
            if (p[1] == 0)
                break;  // a lead byte at the very end has no second half
            ++p;
        } else if (*p == '\\' || *p == '/' || *p == 0xFF) {
            *p = '/';
        }
    }
}

// Shortens `shown` (a copy of `work`) in the middle until it fits.
void shorten_to_fit(char* work, char* shown, const TextMeasure* measure)
{
    int width = measure->measure(measure->context, shown);
    while (width >= 0 && width > measure->limit) {
        size_t half = strlen(work) / 2;
        if (half == 0)
            break;
        size_t head = is_display_lead_byte(static_cast<unsigned char>(work[half - 1])) ? half - 1 : half;
        // work[half + 1] is at most the terminator: half + 1 <= strlen(work).
        size_t skip = may_be_trail_byte(static_cast<unsigned char>(work[half + 1])) ? 2 : 1;
        const char* tail = work + half + skip;
        memcpy(shown, work, head);
        memcpy(shown + head, ELLIPSIS, sizeof ELLIPSIS - 1);
        strcpy(shown + head + sizeof ELLIPSIS - 1, tail);
        // The next pass cuts the same text without the "...".
        memmove(work + head, tail, strlen(tail) + 1);
        width = measure->measure(measure->context, shown);
    }
}

int measure_status(void* status, const char* text)
{
    return platform::measure_text(status, text);
}

}  // namespace

char* shorten_path(const char* path, const TextMeasure* measure)
{
    size_t length = strlen(path);
    char* work = static_cast<char*>(malloc(length + 1));
    char* shown = static_cast<char*>(malloc(length + sizeof ELLIPSIS));
    if (work == nullptr || shown == nullptr) {
        free(work);
        free(shown);
        return nullptr;
    }
    memcpy(work, path, length + 1);
    slashes_for_display(work);
    memcpy(shown, work, length + 1);

    if (measure != nullptr)
        shorten_to_fit(work, shown, measure);

    free(work);
    return shown;
}

void show_current_path(SfxApp* app, const char* path)
{
    TextMeasure measure = {measure_status, app->status_text, 0};
    bool measurable = platform::begin_measure(app->status_text, &measure.limit);
    char* shown = shorten_path(path, measurable ? &measure : nullptr);
    if (measurable)
        platform::end_measure(app->status_text);
    // Out of memory the raw path is still better than a stale one.
    platform::set_status_text(app->status_text, shown ? shown : path);
    free(shown);
}
