// Reading one LZH entry header.
//
// Level 0 and 1 headers say their base length in their first byte (S, the
// header is S + 2 bytes); level 1 appends extended headers behind the base
// header in the stream, each announced by the 16-bit length in front of it,
// and counts them in the packed size. Level 2 says its whole length, extended
// headers included, in its first two bytes (T).
//
// Nothing in a header is trusted: the buffer is HEADER_BUFFER bytes, every
// read from it goes through header_holds(), every extended header must lie
// inside the header (level 2) or the buffer (level 1), and every length that
// steps the walk is at least 3 bytes, so the walk ends. Only a zero byte or
// the end of the stream where a header would begin ends the archive; a
// header that cannot be read is damage, and its message box is shown here.
#include "extract/header.h"

#include <string.h>

#include "app/sfx_app.h"
#include "extract/paths.h"
#include "platform/platform.h"

namespace {

// The one check in front of every data-driven read from the header buffer:
// `count` bytes from the cursor lie before `end`.
bool header_holds(const SfxApp* app, const unsigned char* end, size_t count)
{
    return app->header_cursor <= end && static_cast<size_t>(end - app->header_cursor) >= count;
}

bool read_exact(FILE* stream, unsigned char* to, size_t count)
{
    return fread(to, 1, count, stream) == count;
}

// A header cut short or lying about its lengths: parse_header's result
// when the message box is still to be shown.
const int HEADER_BROKEN = HEADER_DAMAGED + 1;

// "書庫が壊れています。" (the archive is damaged), in Shift-JIS.
const char ARCHIVE_DAMAGED[] = "\x8F\x91\x8C\xC9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";

// A byte string inside the header buffer.
struct Piece {
    const unsigned char* bytes;
    size_t length;
};

int parse_header(SfxApp* app, LzhHeader* header, unsigned char* buffer)
{
    int first = fgetc(app->archive);
    if (first == EOF || first == 0)
        return HEADER_END;  // the normal end of the archive
    buffer[0] = static_cast<unsigned char>(first);
    if (!read_exact(app->archive, buffer + 1, 20))
        return HEADER_BROKEN;

    unsigned level = buffer[20];
    size_t header_length = level == 2 ? (buffer[0] | buffer[1] << 8) : buffer[0] + 2u;
    if (header_length > HEADER_BUFFER)
        return HEADER_BROKEN;
    if (header_length > 21 && !read_exact(app->archive, buffer + 21, header_length - 21))
        return HEADER_BROKEN;
    const unsigned char* header_end = buffer + header_length;

    // Offsets 2 to 20 were read whatever the header length says.
    memcpy(header->method_id, buffer + 2, 5);
    app->header_cursor = buffer + 7;
    header->packed_size = next_u32(app);
    header->original_size = next_u32(app);
    header->stamp = next_u32(app);
    header->attribute = next_u8(app);
    header->level = next_u8(app);

    Piece name = {buffer, 0};
    long base;  // B: what the header's length leaves for CRC and OS id
    if (level == 2) {
        base = static_cast<long>(header_length);
    } else {
        // A header too short to hold its name length has none; its B is
        // below 20 then whatever the length, so the layout is unknown.
        size_t n = header_holds(app, header_end, 1) ? next_u8(app) : 0;
        base = static_cast<long>(buffer[0]) - static_cast<long>(n);
        if (base >= 20) {  // so 22 + n <= S + 2: the name lies in the header
            name.bytes = app->header_cursor;
            name.length = n;
            app->header_cursor += n;
        }
    }
    if (base == 22 || base >= 24) {
        size_t count = base == 22 ? 2 : 3;
        if (!header_holds(app, header_end, count))
            return HEADER_BROKEN;  // a level-2 header too short for its own CRC
        header->crc = next_u16(app);
        if (base >= 24)
            header->os_id = next_u8(app);
        header->has_crc = true;
    } else if (base != 20) {
        platform::message_box(app->window, "Unknown header", DEFAULT_TITLE, platform::BOX_ERROR);
        return HEADER_DAMAGED;
    }

    Piece directory = {buffer, 0};
    if (level != 0) {
        const unsigned char* walk_start;
        const unsigned char* walk_end;  // extended headers must end by here
        if (level == 2) {
            walk_start = app->header_cursor;
            walk_end = header_end;
        } else {
            // The first length stands in the base header's last two bytes.
            app->header_cursor = buffer + header_length - 2;
            walk_start = app->header_cursor;
            walk_end = buffer + HEADER_BUFFER;
        }
        for (;;) {
            if (!header_holds(app, walk_end, 2))
                return HEADER_BROKEN;
            size_t length = next_u16(app);
            if (length == 0)
                break;
            if (length < 3 || !header_holds(app, walk_end, length))
                return HEADER_BROKEN;
            unsigned char* extended = buffer + (app->header_cursor - buffer);
            if (level != 2 && !read_exact(app->archive, extended, length))
                return HEADER_BROKEN;
            Piece data = {extended + 1, length - 3};
            switch (extended[0]) {
            case 0x01:
                name = data;
                break;
            case 0x02:
                directory = data;
                break;
            case 0x40:
                if (data.length >= 2 &&
                    (header->os_id == 0 || header->os_id == 'M' || header->os_id == 'H'))
                    header->attribute = data.bytes[0];
                break;
            default:
                break;  // 0x00 (header CRC, not verified) and the rest
            }
            app->header_cursor = extended + length - 2;
        }
        if (level != 2) {
            uint32_t extended_total = static_cast<uint32_t>(app->header_cursor - walk_start - 2);
            // A packed size that does not even cover the extended headers
            // leaves no place where the data could start.
            if (extended_total > header->packed_size)
                return HEADER_BROKEN;
            header->packed_size -= extended_total;
        }
    }

    // Directory and name; a path that does not fit is left empty, so that
    // the entry is skipped instead of written under a name the archive did
    // not give.
    if (directory.length + name.length < PATH_BUFFER) {
        size_t length = 0;
        if (directory.length != 0) {
            memcpy(header->path, directory.bytes, directory.length);
            header->path[directory.length] = '\0';
            set_separators(header->path, '/');
            length = directory.length;
        }
        memcpy(header->path + length, name.bytes, name.length);
        length += name.length;
        header->path[length] = '\0';
        backslashes_to_slashes(header->path, length);
    }

    header->time = level == 2 ? static_cast<int32_t>(header->stamp) : dos_stamp_to_time(header->stamp);
    return HEADER_READ;
}

}  // namespace

// The worker reads one header at a time. The buffer is not on its stack:
// a frame of more than a page would need a probe of every page on Windows.
static unsigned char header_buffer[HEADER_BUFFER];

HeaderRead read_entry_header(SfxApp* app, LzhHeader* header)
{
    memset(header, 0, sizeof *header);
    int result = parse_header(app, header, header_buffer);
    app->header_cursor = nullptr;  // never left pointing at a dead buffer
    if (result == HEADER_BROKEN)
        return archive_damaged(app);
    return static_cast<HeaderRead>(result);
}

HeaderRead archive_damaged(SfxApp* app)
{
    platform::message_box(app->window, ARCHIVE_DAMAGED, nullptr, platform::BOX_WARNING);
    return HEADER_DAMAGED;
}

uint8_t next_u8(SfxApp* app)
{
    return *app->header_cursor++;
}

uint16_t next_u16(SfxApp* app)
{
    const unsigned char* p = app->header_cursor;
    app->header_cursor += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t next_u32(SfxApp* app)
{
    const unsigned char* p = app->header_cursor;
    app->header_cursor += 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t dos_stamp_to_time(uint32_t stamp)
{
    if (stamp == 0)
        return 0;
    // Days before each month; 13 to 15 run on into the next year.
    static const short days_before[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365, 396, 424};
    long long seconds = 2 * (stamp & 0x1F);
    long long minute = stamp >> 5 & 0x3F;
    long long hour = stamp >> 11 & 0x1F;
    long long day = stamp >> 16 & 0x1F;
    unsigned month = stamp >> 21 & 0x0F;
    unsigned year = 1980 + (stamp >> 25);

    auto is_leap = [](unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    long long days = 0;
    for (unsigned y = 1970; y < year; ++y)
        days += is_leap(y) ? 366 : 365;
    days += days_before[month];
    if (is_leap(year) && month >= 3)
        days += 1;
    days += day - 1;

    long long result = ((days * 24 + hour) * 60 + minute) * 60 + platform::timezone_offset() + seconds;
    // Years after 2037 do not fit; they wrap as 32-bit arithmetic would.
    return static_cast<int32_t>(static_cast<uint32_t>(result));
}
