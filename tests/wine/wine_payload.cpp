// Writes a self-extracting file for the Wine tests without the packer: the
// stub padded to the payload offset, a one-byte configuration block (none),
// and a level-0 LZH archive of stored (-lh0-) entries.
//
//   wine_payload STUB OUTPUT [--bad-crc] NAME=FILE ...
//
// NAME is the path stored in the header (any separators); FILE is read as
// the entry's data. --bad-crc stores a wrong CRC-16 for the next entry, so
// that the stub reports it as damaged. Every entry carries the same MS-DOS
// time stamp, 2021-06-15 12:34:56 local time.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const long PAYLOAD_OFFSET = 32768;
const uint32_t DOS_STAMP = ((2021u - 1980) << 25) | (6u << 21) | (15u << 16) |
                           (12u << 11) | (34u << 5) | (56u / 2);

// CRC-16 of the entries' data: reflected polynomial 0xA001, starting at 0.
uint16_t crc16_update(uint16_t crc, const unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void put_u16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void put_u32(std::vector<unsigned char>& out, uint32_t v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

bool fail(const std::string& what)
{
    fprintf(stderr, "wine_payload: %s\n", what.c_str());
    return false;
}

// Size and CRC-16 of a file, read once.
bool scan(const char* path, uint32_t* size, uint16_t* crc)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return fail(std::string("cannot read ") + path);
    unsigned char buffer[65536];
    size_t n;
    uint64_t total = 0;
    *crc = 0;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        *crc = crc16_update(*crc, buffer, n);
        total += n;
    }
    fclose(f);
    if (total > 0x7FFFFFFF)
        return fail(std::string(path) + " is too large for an entry");
    *size = static_cast<uint32_t>(total);
    return true;
}

bool copy_into(FILE* out, const char* path, long limit = -1)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return fail(std::string("cannot read ") + path);
    unsigned char buffer[65536];
    size_t n;
    long copied = 0;
    while ((limit < 0 || copied < limit) && (n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (limit >= 0 && copied + static_cast<long>(n) > limit)
            n = static_cast<size_t>(limit - copied);
        if (fwrite(buffer, 1, n, out) != n) {
            fclose(f);
            return fail("cannot write the output");
        }
        copied += static_cast<long>(n);
    }
    fclose(f);
    return true;
}

bool add_entry(FILE* out, const std::string& name, const char* file, bool bad_crc)
{
    if (name.empty() || name.size() > 200)
        return fail("an entry name must have 1 to 200 bytes: " + name);
    uint32_t size = 0;
    uint16_t crc = 0;
    if (!scan(file, &size, &crc))
        return false;
    if (bad_crc)
        crc ^= 0x5A5A;

    // Level 0: S, checksum, then S bytes from offset 2 up to the CRC.
    std::vector<unsigned char> header(2);
    header.insert(header.end(), {'-', 'l', 'h', '0', '-'});
    put_u32(header, size);  // packed size
    put_u32(header, size);  // original size
    put_u32(header, DOS_STAMP);
    header.push_back(0x20);  // archive attribute
    header.push_back(0);     // level
    header.push_back(static_cast<unsigned char>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    put_u16(header, crc);
    header[0] = static_cast<unsigned char>(header.size() - 2);
    unsigned sum = 0;
    for (size_t i = 2; i < header.size(); ++i)
        sum += header[i];
    header[1] = static_cast<unsigned char>(sum);

    if (fwrite(header.data(), 1, header.size(), out) != header.size())
        return fail("cannot write the output");
    return copy_into(out, file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: wine_payload STUB OUTPUT [--bad-crc] NAME=FILE ...\n");
        return 2;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        fail(std::string("cannot create ") + argv[2]);
        return 1;
    }
    bool ok = copy_into(out, argv[1], PAYLOAD_OFFSET);
    if (ok && ftell(out) > PAYLOAD_OFFSET)
        ok = fail("the stub is larger than the payload offset");
    while (ok && ftell(out) < PAYLOAD_OFFSET)
        ok = fputc(0, out) != EOF;
    ok = ok && fputc(0, out) != EOF;  // configuration block: none

    bool bad_crc = false;
    for (int i = 3; ok && i < argc; ++i) {
        if (strcmp(argv[i], "--bad-crc") == 0) {
            bad_crc = true;
            continue;
        }
        const char* equals = strchr(argv[i], '=');
        if (!equals) {
            ok = fail(std::string("expected NAME=FILE: ") + argv[i]);
            break;
        }
        ok = add_entry(out, std::string(argv[i], static_cast<size_t>(equals - argv[i])), equals + 1,
                       bad_crc);
        bad_crc = false;
    }
    ok = ok && fputc(0, out) != EOF;  // end of the archive
    if (fclose(out) != 0)
        ok = fail("cannot write the output");
    return ok ? 0 : 1;
}
