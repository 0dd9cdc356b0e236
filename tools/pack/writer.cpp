// Writing the archive of a folder.
//
// Every file is cut into the encoder's pieces, and a pool of threads packs
// the pieces of all files in their order, at most a few ahead of the
// writer. The writer takes the results in order: for each file it writes a
// header with the sizes still open, joins the pieces' bits behind it as
// they come, then writes the header again with the packed size and the
// CRC-16 of the whole file (each piece brings the CRC of its own bytes;
// crc16_combine chains them). A file that did not get smaller is written
// again, stored, over its packed data.
#include "tools/pack/writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/pack/failure.h"

namespace pack {

namespace {

// Reads a whole file in pieces, checking it still has its scanned size.
template <typename Sink>
uint16_t read_entry(const FolderEntry& entry, Sink sink)
{
    FILE* in = open_input(entry.source, "file");
    char buffer[65536];
    uint64_t total = 0;
    uint16_t crc = 0;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        crc = crc16(buffer, n, crc);
        total += n;
        if (total > entry.size)
            break;
        sink(buffer, n);
    }
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed)
        throw Failure("cannot read " + entry.source);
    if (total != entry.size)
        throw Failure(entry.source + " changed while it was being packed");
    return crc;
}

// One piece of a file to pack, and what came of it.
struct Piece {
    const FolderEntry* entry;
    uint64_t start;  // in the file
    uint32_t size;
    // Set by the worker:
    bool done = false;
    std::string error;
    uint16_t crc = 0;  // of the piece's own bytes
    encode::PieceBits bits;
};

// Reads [at, at + size) of the open file; false when it holds fewer bytes.
bool read_at(int fd, uint64_t at, uint8_t* data, size_t size, const FolderEntry& entry)
{
    while (size > 0) {
        ssize_t n = pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure("cannot read " + entry.source + ": " + strerror(errno));
        if (n == 0)
            return false;
        data += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

void pack_piece(Piece* piece, const Compression& c)
{
    const FolderEntry& entry = *piece->entry;
    int fd = open(entry.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        piece->error = "cannot read " + entry.source + ": " + strerror(errno);
        return;
    }
    try {
        size_t back = static_cast<size_t>(std::min<uint64_t>(piece->start, encode::piece_history(c.dictionary_bits)));
        std::unique_ptr<uint8_t[]> data(new uint8_t[back + piece->size]);  // every byte is read into
        bool whole = read_at(fd, piece->start - back, data.get(), back + piece->size, entry);
        if (whole && piece->start + piece->size == entry.size) {
            uint8_t more;
            whole = !read_at(fd, entry.size, &more, 1, entry);  // and nothing behind it
        }
        if (!whole)
            throw Failure(entry.source + " changed while it was being packed");
        piece->crc = crc16(data.get() + back, piece->size);
        piece->bits = encode::encode_piece(data.get(), back, piece->size, c.dictionary_bits, c.level);
    } catch (const Failure& e) {
        piece->error = e.what();
    }
    close(fd);
}

const char* method_id(int dictionary_bits)
{
    switch (dictionary_bits) {
    case 12: return "-lh4-";
    case 13: return "-lh5-";
    case 15: return "-lh6-";
    default: return "-lh7-";
    }
}

// The pool: workers take pieces in order while the pieces taken and not yet
// released by the writer hold at most `ahead_` bytes of input (always the
// one the writer waits for). Counted in bytes, not pieces: a folder of
// small files keeps both cores busy, a large file does not fill memory.
class PiecePool {
public:
    PiecePool(std::vector<Piece>* pieces, const Compression& c) : pieces_(*pieces), compression_(c)
    {
        unsigned threads = c.threads != 0 ? c.threads : std::max(1u, std::thread::hardware_concurrency());
        ahead_ = (2 * threads + 1) * uint64_t{encode::PIECE_SIZE};
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~PiecePool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // Waits for piece i; the ones before it must have been released.
    Piece& wait(size_t i)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pieces_[i].done; });
        return pieces_[i];
    }

    // The writer is through with piece i: its memory goes, and a worker may
    // take another.
    void release(size_t i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pieces_[i].bits = {};
            released_ = i + 1;
            in_flight_ -= pieces_[i].size;
        }
        room_.notify_all();
    }

private:
    void work()
    {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                room_.wait(lock, [&] {
                    return stopping_ || next_ >= pieces_.size() || next_ == released_ ||
                           in_flight_ + pieces_[next_].size <= ahead_;
                });
                if (stopping_ || next_ >= pieces_.size())
                    return;
                i = next_++;
                in_flight_ += pieces_[i].size;
            }
            pack_piece(&pieces_[i], compression_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pieces_[i].done = true;
            }
            done_.notify_all();
        }
    }

    std::vector<Piece>& pieces_;
    const Compression& compression_;
    uint64_t ahead_;
    uint64_t in_flight_ = 0;  // input bytes of the pieces taken, not released
    std::mutex mutex_;
    std::condition_variable room_, done_;
    size_t next_ = 0, released_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

void write_stored(const FolderEntry& entry, OutputFile* out, Progress* progress)
{
    // One pass for the CRC the header carries, one to copy the data.
    uint16_t crc = read_entry(entry, [](const char*, size_t) {});
    out->write(level2_header(entry, crc));
    uint16_t copied = read_entry(entry, [&](const char* data, size_t n) {
        out->write(data, n);
        progress->advance(n);
    });
    if (copied != crc)
        throw Failure(entry.source + " changed while it was being packed");
}

}  // namespace

ArchiveTotals write_folder_archive(const std::vector<FolderEntry>& entries, OutputFile* out,
                                   const Compression& compression, Progress* progress)
{
    const bool packing = compression.dictionary_bits != 0;
    std::vector<Piece> pieces;
    if (packing) {
        for (const FolderEntry& entry : entries) {
            if (entry.is_folder)
                continue;
            for (uint64_t start = 0; start < entry.size; start += encode::PIECE_SIZE) {
                Piece p;
                p.entry = &entry;
                p.start = start;
                p.size = static_cast<uint32_t>(std::min<uint64_t>(encode::PIECE_SIZE, entry.size - start));
                pieces.push_back(std::move(p));
            }
        }
    }
    PiecePool pool(&pieces, compression);

    ArchiveTotals totals;
    const uint64_t archive_start = out->position();
    size_t next_piece = 0;
    for (const FolderEntry& entry : entries) {
        if (entry.is_folder) {
            out->write(level2_header(entry, 0));
            continue;
        }
        ++totals.files;
        totals.input += entry.size;
        if (!packing || entry.size == 0) {
            write_stored(entry, out, progress);
            continue;
        }
        const char* method = method_id(compression.dictionary_bits);
        const uint64_t header_at = out->position();
        out->write(level2_header(entry, 0, method, 0));  // the same length as the final one
        const uint64_t data_at = out->position();
        encode::BitWriter joined;
        uint16_t crc = 0;
        for (; next_piece < pieces.size() && pieces[next_piece].entry == &entry; ++next_piece) {
            Piece& piece = pool.wait(next_piece);
            if (!piece.error.empty())
                throw Failure(piece.error);
            crc = crc16_combine(crc, piece.crc, piece.size);
            bool last = next_piece + 1 == pieces.size() || pieces[next_piece + 1].entry != &entry;
            encode::join_piece(&joined, piece.bits, last);
            std::vector<uint8_t> bytes = joined.take_bytes();
            out->write(bytes.data(), bytes.size());
            progress->advance(piece.size);
            pool.release(next_piece);
        }
        std::vector<uint8_t> tail = joined.finish();
        out->write(tail.data(), tail.size());
        const uint64_t packed = out->position() - data_at;
        if (packed < entry.size) {
            out->rewrite(header_at, level2_header(entry, crc, method, static_cast<uint32_t>(packed)));
        } else {
            // Not smaller: stored instead, over the packed data.
            out->truncate(header_at);
            out->write(level2_header(entry, crc));
            if (read_entry(entry, [&](const char* data, size_t n) { out->write(data, n); }) != crc)
                throw Failure(entry.source + " changed while it was being packed");
        }
    }
    out->write("\0", 1);
    totals.output = out->position() - archive_start;
    return totals;
}

}  // namespace pack
