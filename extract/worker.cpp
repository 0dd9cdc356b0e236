// The extraction worker: pre-scan, then one entry after another, each
// announced, cleaned, written, checked and stamped.
//
// The walk trusts no size in the archive. The next header is sought from
// where the current entry's data begin plus its packed size; a position that
// would not lie beyond the current header (a packed size that wraps the
// 32-bit position) or past the end of the stream ends the walk as a damaged
// archive, so it always advances and always ends. Every file operation uses
// the cleaned path, which cannot leave the current directory.
//
// Nothing is reported as extracted that is not on the disk: an entry whose
// file or folder cannot be created, whose data cannot be written completely
// or do not match their CRC, and a header that cannot be read, all fail the
// run with a message, and only a file written whole is announced to the
// shell.
#include "extract/worker.h"

#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "extract/header.h"
#include "extract/paths.h"
#include "platform/platform.h"

const char method_ids[METHOD_COUNT][6] = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
    "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lz4-", "-lhd-",
};

const unsigned char method_dictionary_bits[METHOD_COUNT] = {
    0, 12, 13, 13, 12, 13, 15, 16, 11, 12, 0, 0,
};

namespace {

const uint32_t COPY_BUFFER = 2048;

// Every output file is written through this buffer, one file at a time:
// the C library's own buffer (4 KB in glibc, which setvbuf without a
// buffer of ours does not enlarge) would split each write of the ring
// into several system calls.
const size_t OUTPUT_BUFFER = 65536;
char output_buffer[OUTPUT_BUFFER];

// Stream positions are 32-bit signed offsets.
const uint32_t LAST_POSITION = 0x7FFFFFFF;

// The entry warnings, in Shift-JIS: "ファイル " (file), the cleaned path,
// then what went wrong.
const char FILE_BEFORE[] = "\x83\x74\x83\x40\x83\x43\x83\x8B ";
// " が壊れています。" (is damaged)
const char DAMAGED_AFTER[] = " \x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// " を作成できません。" (cannot be created)
const char NOT_CREATED_AFTER[] = " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// " を書き込めません。" (cannot be written)
const char NOT_WRITTEN_AFTER[] = " \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81\x42";
const size_t LONGEST_AFTER = sizeof NOT_CREATED_AFTER;
static_assert(sizeof DAMAGED_AFTER <= LONGEST_AFTER && sizeof NOT_WRITTEN_AFTER <= LONGEST_AFTER,
              "the message buffer holds every ending");

// Fails the entry: `failed` is set and the warning names the file.
bool fail_entry(SfxApp* app, const char* path, const char* after)
{
    app->failed = true;
    char text[sizeof FILE_BEFORE + PATH_BUFFER + LONGEST_AFTER];
    size_t before = sizeof FILE_BEFORE - 1;
    size_t length = strlen(path);  // a cleaned copy, at most 259 bytes
    memcpy(text, FILE_BEFORE, before);
    memcpy(text + before, path, length);
    strcpy(text + before + length, after);
    platform::message_box(app->window, text, nullptr, platform::BOX_WARNING);
    return false;
}

bool is_stored(int method_index)
{
    return method_index == METHOD_LH0 || method_index == METHOD_LZ4;
}

// The length of the stream, or the last position when it cannot be told.
unsigned long long stream_end(FILE* stream)
{
    unsigned long long end = LAST_POSITION;
    long here = ftell(stream);
    if (here >= 0 && fseek(stream, 0, SEEK_END) == 0) {
        long e = ftell(stream);
        if (e >= 0 && static_cast<unsigned long long>(e) < end)
            end = static_cast<unsigned long long>(e);
        fseek(stream, here, SEEK_SET);
    }
    return end;
}

uint32_t little_endian(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void extraction_worker(void* argument)
{
    SfxApp* app = static_cast<SfxApp*>(argument);
    build_crc16_lookup();
    total_size = prescan_total(app);
    unsigned long long end = stream_end(app->archive);

    LzhHeader header;
    long header_start = ftell(app->archive);
    HeaderRead read = header_start >= 0 ? read_entry_header(app, &header) : HEADER_END;
    while (read == HEADER_READ) {
        long data_start = ftell(app->archive);
        platform::send_message(app->window, SFXM_SHOW_NAME, header.path);
        if (!extract_entry(app, &header)) {
            app->failed = true;
            break;
        }
        done_before += header.original_size;

        // The next header: never before this one, never past the end of
        // the stream. A stream that ends just there ends the archive.
        unsigned long long next = static_cast<unsigned long long>(data_start) + header.packed_size;
        if (data_start < 0 || next > end || next <= static_cast<unsigned long long>(header_start) ||
            fseek(app->archive, static_cast<long>(next), SEEK_SET) != 0) {
            read = archive_damaged(app);
            break;
        }
        header_start = static_cast<long>(next);
        read = read_entry_header(app, &header);
    }
    // A header that cannot be read leaves the rest of the archive unread.
    if (read == HEADER_DAMAGED)
        app->failed = true;

    platform::post_message(app->window, running ? SFXM_FINISHED : SFXM_ABORTED);
}

uint32_t prescan_total(SfxApp* app)
{
    FILE* archive = app->archive;
    long start = ftell(archive);
    if (start < 0)
        return 0;
    unsigned long long end = stream_end(archive);  // bounds the walk

    uint32_t sum = 0;
    unsigned long long here = static_cast<unsigned long long>(start);
    while (fseek(archive, static_cast<long>(here), SEEK_SET) == 0) {
        unsigned char fixed[21];  // offsets 0 to 20
        int first = fgetc(archive);
        if (first == EOF || first == 0)
            break;
        fixed[0] = static_cast<unsigned char>(first);
        if (fread(fixed + 1, 1, 20, archive) != 20)
            break;
        uint32_t packed = little_endian(fixed + 7);
        sum += little_endian(fixed + 11);
        unsigned level = fixed[20];
        uint32_t header_length = level == 2 ? (fixed[0] | fixed[1] << 8) : fixed[0] + 2u;
        unsigned long long next = here + header_length + packed;
        // Sizes that point backwards, nowhere or past the end stop the sum.
        if (next <= here || next > end)
            break;
        here = next;
    }
    fseek(archive, start, SEEK_SET);
    return sum;
}

bool extract_entry(SfxApp* app, LzhHeader* header)
{
    char path[PATH_BUFFER];
    memcpy(path, header->path, PATH_BUFFER);
    path[PATH_BUFFER - 1] = '\0';
    sanitize_entry_path(path, '/');

    int index = 0;
    for (; index < METHOD_COUNT; ++index) {
        app->method_index = index;
        if (memcmp(header->method_id, method_ids[index], 5) == 0)
            break;
    }
    // Unknown methods, and known ones this build cannot decode, are
    // skipped: nothing is deleted or written.
    if (index == METHOD_COUNT)
        return true;
    if (method_dictionary_bits[index] != 0 && !method_available(index))
        return true;

    platform::delete_file(path);
    if (index == METHOD_LHD)
        return make_entry_folders(app, path) || fail_entry(app, path, NOT_CREATED_AFTER);
    FILE* out = open_output(app, path);
    if (out == nullptr)
        return fail_entry(app, path, NOT_CREATED_AFTER);
    uint16_t crc = write_entry_data(app, out, header->original_size, header->packed_size, path, index);
    // A failed write marks the stream; buffered data that never reach the
    // disk make the close fail.
    bool write_failed = ferror(out) != 0;
    if (fclose(out) != 0)
        write_failed = true;

    if (running == 0) {
        platform::delete_file(path);
        return false;
    }
    if (write_failed)
        return fail_entry(app, path, NOT_WRITTEN_AFTER);
    if (entry_error || (header->has_crc && crc != header->crc))
        return fail_entry(app, path, DAMAGED_AFTER);
    platform::set_file_time(path, header->time);
    announce_change(app, false, header->path);
    return true;
}

uint16_t write_entry_data(SfxApp* app, FILE* out, uint32_t original_size, uint32_t packed_size,
                          const char* path, int method_index)
{
    // At most PATH_BUFFER - 1 bytes of the path, the rest of the buffer zero.
    memset(app->output_path, 0, PATH_BUFFER);
    const char* end = static_cast<const char*>(memchr(path, '\0', PATH_BUFFER - 1));
    memcpy(app->output_path, path, end != nullptr ? static_cast<size_t>(end - path) : PATH_BUFFER - 1);

    if (is_stored(method_index)) {
        copy_stored(app, out, original_size);
        return crc16;
    }
    DecodeJob job = {};
    job.source_stream = app->archive;
    job.target_stream = out;
    job.original_size = original_size;
    job.packed_size = packed_size;
    job.dictionary_bits = method_index >= 0 && method_index < METHOD_COUNT ? method_dictionary_bits[method_index] : 0;
    job.method_index = method_index;
    decode_entry(&job);  // an abort is seen by the caller through `running`
    return crc16;
}

uint32_t copy_stored(SfxApp* app, FILE* out, uint32_t count)
{
    crc16 = 0;
    entry_error = false;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(COPY_BUFFER));
    if (buffer == nullptr) {
        entry_error = true;
        return 0;
    }
    uint32_t copied = 0;
    while (count > 0) {
        size_t wanted = count < COPY_BUFFER ? count : COPY_BUFFER;
        size_t got = fread(buffer, 1, wanted, app->archive);
        if (got != 0 && fwrite(buffer, 1, got, out) != got)
            entry_error = true;
        crc16_update(buffer, static_cast<uint32_t>(got));
        copied += static_cast<uint32_t>(got);
        count -= static_cast<uint32_t>(got);
        report_progress(copied);
        if (running == 0) {
            free(buffer);
            return 0;
        }
        if (got != wanted)
            entry_error = true;  // the archive ends inside the entry
        if (entry_error)
            break;
    }
    free(buffer);
    return copied;
}

FILE* open_output(SfxApp* app, const char* path)
{
    FILE* out = platform::open_file(path, "wb");
    if (out == nullptr) {
        make_parent_folders(app, path);
        out = platform::open_file(path, "wb");
    }
    if (out != nullptr)
        setvbuf(out, output_buffer, _IOFBF, OUTPUT_BUFFER);
    return out;
}

bool make_entry_folders(SfxApp* app, const char* path)
{
    // A cleaned path never begins with `/`: without one it names no folder
    // (an empty path is the destination itself). strrchr rather than
    // strchr: the program imports it already.
    return strrchr(path, '/') == nullptr || make_parent_folders(app, path);
}
