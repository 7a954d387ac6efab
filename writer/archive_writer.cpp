// Writing archives: block headers, entries split over volumes, comments,
// time records. Data of stored files is streamed; their CRC is patched into
// the headers once known.
#include "writer/archive_writer.h"

#include "writer/audio_wav.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/engine_types.h"
#include "decoders/crc32.h"
#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "files/volume_extension.h"
#include "platform/platform.h"
#include "writer/file_entry_source.h"
#include "writer/ordered_work.h"
#include "writer/packed_spool.h"
#include "writer/solid_store.h"

namespace zbx {
namespace {

// The largest piece read, written or encrypted in one go. It is a multiple of 16, which pull
// relies on to hand the cipher whole blocks.
constexpr size_t kChunk = 1 << 20;
// A WAV file is tried for the audio method on this much of its start.
constexpr size_t kAudioTrialBytes = size_t(8) << 20;
// Limit for the entire comment block, its 13 header bytes included.
constexpr uint32_t kMaxCommentBlock = 8192;

// The bytes must already exist in the vector, since nothing here grows it. Bits above the
// sixteenth are dropped.
void putLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void putLe64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    putLe32(b, at, uint32_t(v));
    putLe32(b, at + 4, uint32_t(v >> 32));
}

// The first seven bytes are common to the blocks built here: checksum at 0, type at 2, flags at 3
// and block size at 5. The rest starts as zero, and checksum and size stay zero until sealBlock.
std::vector<uint8_t> blockStart(uint8_t type, uint32_t flags, size_t size) {
    std::vector<uint8_t> b(size, 0);
    b[2] = type;
    putLe16(b, 3, flags);
    return b;
}

// Has to be the last step of building a block. The size goes in first because the checksum is
// computed from the block after that, and a later change to the contents needs a new seal.
void sealBlock(std::vector<uint8_t>& b) {
    putLe16(b, 5, uint32_t(b.size()));
    putLe16(b, 0, headerCrc16(b.data(), b.size()));
}

// The conversion works on C strings, so the result ends at the first zero byte of the input.
std::string toAnsi(const std::string& utf8) {
    std::vector<char> out(utf8.size() + 1);
    platformUtf8ToAnsi(utf8.c_str(), out.data(), out.size());
    return out.data();
}

std::string toOem(const std::string& ansi) {
    std::vector<char> out(ansi.size() + 1);
    platformAnsiToOem(ansi.c_str(), out.data(), out.size());
    return out.data();
}

// Produces little-endian UTF-16 without a byte order mark or terminator. Example: E2 82 AC gives 2
// from the lead byte, then 0x82, then 0x20AC, stored as AC 20.
std::vector<uint8_t> toUtf16(const std::string& utf8) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t c = uint8_t(utf8[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        // The second condition stops at the end of the text, so a sequence cut short there is not
        // read past the string.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = cp << 6 | (uint8_t(utf8[i]) & 0x3F);
        auto unit = [&](uint32_t u) {
            out.push_back(uint8_t(u));
            out.push_back(uint8_t(u >> 8));
        };
        // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
        // subtraction, whose upper bits give 0xD83D and whose lower ten give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// One output file at a time: the volumes of the archive.
class VolumeSink {
  public:
    // The result of the close is lost here. A path that reports success has to call closeCurrent
    // itself beforehand, as finishVolume does.
    ~VolumeSink() { closeCurrent(); }
    bool open(const std::string& path, std::string& error) {
        // The previous volume is closed first, and a failure there is reported under its own name.
        // For that reason path_ changes only after the new file is open.
        if (!closeCurrent()) {
            error = "cannot write " + path_;
            return false;
        }
        handle_ = fileOpen(path.c_str(), "wb");
        if (handle_ == kInvalidFile) {
            error = "cannot create " + path;
            return false;
        }
        path_ = path;
        used_ = 0;
        return true;
    }
    // Works in pieces of at most kChunk because fileWrite takes a 32-bit count and its result is
    // compared as a signed one. A short write counts as a failure.
    bool write(const void* data, size_t size, std::string& error) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (size) {
            uint32_t n = uint32_t(std::min<size_t>(size, kChunk));
            if (fileWrite(handle_, p, n) != int32_t(n)) {
                error = "cannot write " + path_;
                return false;
            }
            p += n;
            size -= n;
            used_ += n;
        }
        return true;
    }
    // Zeros as a hole; a later write (at least the end block) fixes the size.
    bool skip(uint64_t size, std::string& error) {
        if (fileSeek(handle_, int64_t(size), kSeekCurrent) < 0) {
            error = "cannot write " + path_;
            return false;
        }
        // The hole counts as written, so header offsets and the volume limit, both taken from
        // used_, stay correct.
        used_ += size;
        return true;
    }
    // Overwrites bytes already written and returns to the old position, so that writing goes on at
    // the end. used_ does not change, which is right only if the new bytes replace a block of the
    // same length.
    bool patch(uint64_t offset, const std::vector<uint8_t>& bytes, std::string& error) {
        int64_t back = fileTell(handle_);
        if (fileSeek(handle_, int64_t(offset), kSeekBegin) < 0 ||
            fileWrite(handle_, bytes.data(), uint32_t(bytes.size())) != int32_t(bytes.size()) ||
            fileSeek(handle_, back, kSeekBegin) < 0) {
            error = "cannot update " + path_;
            return false;
        }
        return true;
    }
    // False when the system reports a late write error at the close.
    bool closeCurrent() {
        // With no open file this succeeds. The handle is dropped even when the close fails, so a
        // second call or the destructor does not close it again.
        bool closed = handle_ == kInvalidFile || fileClose(handle_);
        handle_ = kInvalidFile;
        return closed;
    }
    uint64_t used() const { return used_; }
    const std::string& path() const { return path_; }

  private:
    FileHandle handle_ = kInvalidFile;
    std::string path_;
    uint64_t used_ = 0;
};

// Patches a header in a volume that is already closed.
bool patchClosedVolume(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes,
                       std::string& error) {
    FileHandle h = fileOpen(path.c_str(), "a");
    bool ok = h != kInvalidFile && fileSeek(h, int64_t(offset), kSeekBegin) >= 0 &&
              fileWrite(h, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
    // The close is checked as well, because the system may report a write error only then.
    if (h != kInvalidFile && !fileClose(h)) ok = false;
    if (!ok) error = "cannot update " + path;
    return ok;
}

// Compares in steps of 4096 bytes with a constant block, the last step being shorter if needed.
// The first other byte ends the search, so ordinary data costs little. Empty data counts as zero.
bool allZero(const std::vector<uint8_t>& data) {
    static const uint8_t kZeros[4096] = {};
    for (size_t at = 0; at < data.size(); at += sizeof kZeros) {
        size_t n = std::min(sizeof kZeros, data.size() - at);
        if (std::memcmp(data.data() + at, kZeros, n) != 0) return false;
    }
    return true;
}

uint32_t dosTimeOf(uint64_t fileTime) {
    uint16_t date = 0, time = 0;
    if (platformFileTimeToDosTime(fileTime, &date, &time)) return 0x21000000;  // 1980-01-01
    return uint32_t(date) << 16 | time;
}

}  // namespace

uint16_t headerCrc16(const uint8_t* header, size_t size) {
    return headerCrc(header, size);
}

// The end block is the bare seven-byte start without contents. endBlockSize and signArchiveFile
// count on that length.
std::vector<uint8_t> endBlockBytes() {
    std::vector<uint8_t> b = blockStart('S', 0, 7);
    sealBlock(b);
    return b;
}

std::string volumeName(const std::string& first, uint32_t k) {
    char buffer[kPathSize];
    // Works on a copy, because name and dot below point into this buffer and their distance from
    // its start gives the length to keep.
    strCopy(buffer, sizeof buffer, first.c_str());
    char extension[16];
    volumeExtension(k, extension, sizeof extension);
    // Only the file-name part's extension changes.
    const char* name = pathFileName(buffer);
    // The search begins at the file name, so a dot in a folder's name is not taken for an
    // extension. A name without one just gets the volume extension appended.
    const char* dot = pathFindExtension(name);
    std::string result(buffer);
    if (dot) result.resize(size_t(dot - buffer));
    return result + extension;
}

// The state of one ArchiveWriter::write call. It refers to the writer's options and volume list
// without owning them. The list is also the volume counter: its last element is the volume that
// sink has open, so its size decides names, limits and where a header is patched.
struct ArchiveWriter::Impl {
    const WriterOptions& options;
    std::vector<std::string>& volumes;
    std::string firstPath;
    VolumeSink sink;
    // Both count input bytes, before compression.
    uint64_t done = 0, total = 0;
    // Holds the chunk emitFile is writing; kept here so that its memory is reused from chunk to
    // chunk.
    std::vector<uint8_t> buffer;

    Impl(const WriterOptions& o, std::vector<std::string>& v) : options(o), volumes(v) {}

    // A header callback being set is what switches blocks to their encrypted form. The main header
    // is the exception: startVolume and finishVolume write it plain.
    bool encrypted() const { return bool(options.crypto.encryptHeader); }
    bool multiVolume() const { return options.volumeSize > 0; }
    // The first volume may have room for less (an installer stub before it).
    uint64_t volumeLimit() const {
        // Depends on startVolume having added the current volume to the list, so a size of 1 means
        // the first volume is open.
        return volumes.size() == 1 && options.firstVolumeSize ? options.firstVolumeSize
                                                              : options.volumeSize;
    }

    // The bytes of a block in the file (the encrypted form has a length first).
    bool blockBytes(std::vector<uint8_t> plain, std::vector<uint8_t>& out, std::string& error) {
        if (!encrypted()) {
            out = std::move(plain);
            return true;
        }
        // Padded with zeros to a multiple of 8 before encryption. The seven-byte end block becomes
        // 8 bytes and, with the two length bytes in front, 10, the figure endBlockSize returns.
        plain.resize((plain.size() + 7) / 8 * 8, 0);
        if (!options.crypto.encryptHeader(plain, error)) return false;
        // The length in front of the block has only 16 bits.
        if (plain.size() > 0xFFFF) {
            error = "encrypted header too long";
            return false;
        }
        out.assign(2, 0);
        putLe16(out, 0, uint32_t(plain.size()));
        out.insert(out.end(), plain.begin(), plain.end());
        return true;
    }

    uint64_t endBlockSize() const { return encrypted() ? 10 : 7; }

    // The length is 25 bytes whatever the flags are, so finishVolume can write a second version
    // over the first in place.
    std::vector<uint8_t> mainHeader(bool last, bool withComment) const {
        uint32_t flags = 0;
        if (encrypted()) flags |= 0x02;
        if (options.solid) flags |= 0x04;
        if (multiVolume()) flags |= 0x08;
        // Only the last volume of a set gets this flag, and it is not known while a volume is
        // being started.
        if (multiVolume() && last) flags |= 0x10;
        if (withComment) flags |= 0x20;
        if (options.markSigned) flags |= 0x2000;
        std::vector<uint8_t> b = blockStart('R', flags, 25);
        std::memcpy(b.data() + 7, "-zbr-", 5);
        b[12] = 11;
        sealBlock(b);
        return b;
    }

    std::vector<uint8_t> commentBlock(const WriterComment& comment) const {
        std::vector<uint8_t> text;
        uint32_t flags = 0;
        switch (comment.encoding) {
            case CommentEncoding::kAnsi: {
                std::string a = toAnsi(comment.text);
                text.assign(a.begin(), a.end());
                break;
            }
            case CommentEncoding::kOem: {
                std::string o = toOem(toAnsi(comment.text));
                text.assign(o.begin(), o.end());
                flags = 0x40;
                break;
            }
            case CommentEncoding::kUtf16:
                text = toUtf16(comment.text);
                flags = 0x4000;
                break;
        }
        // Leaves 8179 bytes for text; longer comments are cut. UTF-16 text is cut at 8178, an even
        // number, so that no 16-bit unit is split.
        size_t room = kMaxCommentBlock - 13;
        if (text.size() > room)
            text.resize(comment.encoding == CommentEncoding::kUtf16 ? room & ~size_t(1) : room);
        std::vector<uint8_t> b = blockStart('C', flags, 13 + text.size());
        std::copy(text.begin(), text.end(), b.begin() + 13);
        sealBlock(b);
        return b;
    }

    // The three times follow the 11 bytes of start and mark, 8 bytes each, which gives 35.
    std::vector<uint8_t> timeRecord(const WriterItem& item) const {
        std::vector<uint8_t> b = blockStart('I', 0, 35);
        std::memcpy(b.data() + 7, "PHZB", 4);
        putLe64(b, 11, item.creationTime);
        putLe64(b, 19, item.accessTime);
        putLe64(b, 27, item.writeTime);
        sealBlock(b);
        return b;
    }

    std::string storedName(const WriterItem& item) const {
        std::string name = item.storedName;
        if (options.oemNames) name = toOem(name);
        // The name's length field has 16 bits.
        if (name.size() > 0xFFFF) name.resize(0xFFFF);
        return name;
    }

    // Decides both the header flag and whether the record is written, so the two cannot disagree.
    bool hasTimes(const WriterItem& item) const {
        return options.timeRecords && !item.folder && (item.writeTime || item.creationTime);
    }

    // File header with its sub-block and comment, in file form.
    bool fileHeader(const WriterItem& item, uint32_t flags, uint32_t method, uint32_t crc,
                    uint64_t packed, bool filterHeader, bool withComment, std::vector<uint8_t>& out,
                    std::string& error) {
        std::string name = storedName(item);
        // The wide form is used when either size needs more than 32 bits or the options demand it.
        // Since packed is part of the test, the same item can get a shorter header for a smaller
        // part.
        bool large = options.largeSizes || packed > 0xFFFFFFFFu || item.size > 0xFFFFFFFFu;
        if (large) flags |= 0x80;
        if (options.oemNames) flags |= 0x40;
        if (options.markSigned) flags |= 0x2000;
        if (withComment) flags |= 0x20;
        if (hasTimes(item)) flags |= 0x8000;
        // The wide form inserts the upper halves of both sizes at 33 and 37. The two bytes before
        // the name hold its length, so they are at 33 in the short form and at 41 in the wide one.
        size_t nameAt = large ? 43 : 35;
        std::vector<uint8_t> b = blockStart('D', flags, nameAt + name.size());
        b[7] = filterHeader ? 1 : 0;
        b[10] = 20;
        b[11] = 20;
        b[12] = uint8_t(method);
        putLe32(b, 13, crc);
        putLe32(b, 17, item.attributes);
        putLe32(b, 21, item.dosTime);
        putLe32(b, 25, uint32_t(packed));
        putLe32(b, 29, uint32_t(item.size));
        if (large) {
            putLe32(b, 33, uint32_t(packed >> 32));
            putLe32(b, 37, uint32_t(item.size >> 32));
        }
        putLe16(b, nameAt - 2, uint32_t(name.size()));
        std::memcpy(b.data() + nameAt, name.data(), name.size());
        sealBlock(b);
        if (!blockBytes(std::move(b), out, error)) return false;
        std::vector<uint8_t> extra;
        // The time record comes before the comment, and each is wrapped as a block of its own.
        // Their bytes are part of the header length that emitFile measures.
        if (hasTimes(item)) {
            if (!blockBytes(timeRecord(item), extra, error)) return false;
            out.insert(out.end(), extra.begin(), extra.end());
        }
        if (withComment) {
            if (!blockBytes(commentBlock(item.comment), extra, error)) return false;
            out.insert(out.end(), extra.begin(), extra.end());
        }
        return true;
    }

    bool folderHeader(const WriterItem& item, std::string& error) {
        std::string name = storedName(item);
        while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
        uint32_t flags = 0;
        if (options.oemNames) flags |= 0x40;
        if (options.markSigned) flags |= 0x2000;
        bool withComment = !item.comment.empty();
        if (withComment) flags |= 0x20;
        std::vector<uint8_t> b = blockStart('V', flags, 13 + name.size());
        // The folder bit is set even if the caller's attributes lack it.
        putLe32(b, 7, item.attributes | 0x10);
        putLe16(b, 11, uint32_t(name.size()));
        std::memcpy(b.data() + 13, name.data(), name.size());
        sealBlock(b);
        std::vector<uint8_t> bytes, extra;
        if (!blockBytes(std::move(b), bytes, error)) return false;
        if (withComment) {
            if (!blockBytes(commentBlock(item.comment), extra, error)) return false;
            bytes.insert(bytes.end(), extra.begin(), extra.end());
        }
        // A folder's header and comment are kept together in one volume; they are not split like
        // file data.
        if (!roomFor(bytes.size(), error)) return false;
        return sink.write(bytes.data(), bytes.size(), error);
    }

    bool startVolume(bool first, std::string& error) {
        // Taken before the new path is added, so the second volume has number 1.
        std::string path = first ? firstPath : volumeName(firstPath, uint32_t(volumes.size()));
        if (!sink.open(path, error)) return false;
        // Added only after the file was opened, because write deletes the listed files on failure
        // and must not touch one it could not create.
        volumes.push_back(path);
        bool withComment = first && !options.comment.empty();
        std::vector<uint8_t> main = mainHeader(false, withComment);
        if (!sink.write(main.data(), main.size(), error)) return false;
        if (withComment) {
            std::vector<uint8_t> c;
            if (!blockBytes(commentBlock(options.comment), c, error)) return false;
            if (!sink.write(c.data(), c.size(), error)) return false;
        }
        if (first && options.recoveryRecord) {
            std::vector<uint8_t> x = blockStart('X', 0, 32);
            putLe32(x, 12, options.recoveryFigure);
            putLe64(x, 16, 0);
            putLe64(x, 24, options.recoverySectors);
            sealBlock(x);
            std::vector<uint8_t> bytes;
            if (!blockBytes(std::move(x), bytes, error)) return false;
            if (!sink.write(bytes.data(), bytes.size(), error)) return false;
            // The header states the number of 512-byte sectors, and that many must follow it
            // directly: 4 sectors add 2048 zero bytes. They count towards the size of the first
            // volume.
            std::vector<uint8_t> zeros(512, 0);
            for (uint64_t s = 0; s < options.recoverySectors; ++s)
                if (!sink.write(zeros.data(), zeros.size(), error)) return false;
        }
        return true;
    }

    bool finishVolume(bool last, std::string& error) {
        std::vector<uint8_t> end;
        if (!blockBytes(endBlockBytes(), end, error)) return false;
        if (!sink.write(end.data(), end.size(), error)) return false;
        if (multiVolume() && last) {
            // The main header was written before anyone knew this would be the last volume, so it
            // is rebuilt with the flag and patched in at offset 0. The comment flag has to be
            // worked out again: only the first volume carries the comment.
            std::vector<uint8_t> main =
                mainHeader(true, volumes.size() == 1 && !options.comment.empty());
            if (!sink.patch(0, main, error)) return false;
        }
        // Closing here and not in the destructor makes a late write error fail the archive.
        if (sink.closeCurrent()) return true;
        error = "cannot write " + sink.path();
        return false;
    }

    // Starts a new volume when `bytes` more (and the end block) do not fit.
    bool roomFor(uint64_t bytes, std::string& error) {
        if (!multiVolume()) return true;
        // Space for the end block is kept back. With a limit of 1000, 900 used and an end block of
        // 7, 93 bytes still fit, while 94 start a new volume.
        if (sink.used() + bytes + endBlockSize() <= volumeLimit()) return true;
        if (!finishVolume(false, error) || !startVolume(false, error)) return false;
        // Asked again because even an empty volume may be too small once its own headers are in.
        // Opening yet another would not help.
        if (sink.used() + bytes + endBlockSize() > volumeLimit()) {
            error = "the volume size is too small for the headers";
            return false;
        }
        return true;
    }

    // The packed bytes of one entry, produced in order.
    struct PackedStream {
        // The sources are drained in the order memory, spool, file, padding. emitFile sets up one
        // of the first three, and padding only when there is a cipher.
        const std::vector<uint8_t>* memory = nullptr;
        size_t memoryAt = 0;
        PackedSpool* spool = nullptr;
        uint64_t spoolLeft = 0;
        FileHandle file = kInvalidFile;
        const std::string* fileName = nullptr;  // for messages
        uint64_t fileLeft = 0;
        bool countProgress = true;  // file bytes not counted while they were packed
        uint64_t padLeft = 0;       // zero bytes after the data (encryption padding)
        EntryCipher* cipher = nullptr;
        // Running checksum of the plain file bytes, without padding and before encryption. It is
        // filled only when computeCrc is set.
        uint32_t crc = 0xFFFFFFFFu;
        bool computeCrc = false;
        std::vector<uint8_t> ready;  // encrypted bytes not yet written
        size_t readyAt = 0;
    };

    // Raw (not yet encrypted) bytes of the stream, up to `want`.
    bool pullRaw(PackedStream& s, uint64_t want, std::vector<uint8_t>& out, std::string& error) {
        // Reaching the end of the stream is no error: the result is true with fewer bytes than
        // wanted, or none. emitFile compares the count and reports the difference.
        out.clear();
        while (out.size() < want) {
            size_t room = size_t(want - out.size());
            if (s.memory && s.memoryAt < s.memory->size()) {
                size_t n = std::min(room, s.memory->size() - s.memoryAt);
                out.insert(out.end(), s.memory->begin() + long(s.memoryAt),
                           s.memory->begin() + long(s.memoryAt + n));
                s.memoryAt += n;
            } else if (s.spool && s.spoolLeft > 0) {
                size_t n =
                    size_t(std::min<uint64_t>(std::min<uint64_t>(room, s.spoolLeft), kChunk));
                size_t at = out.size();
                out.resize(at + n);
                if (s.spool->read(out.data() + at, n) != int64_t(n)) {
                    error = s.spool->error();
                    return false;
                }
                s.spoolLeft -= n;
            } else if (s.file != kInvalidFile && s.fileLeft > 0) {
                size_t n = size_t(std::min<uint64_t>(std::min<uint64_t>(room, s.fileLeft), kChunk));
                size_t at = out.size();
                out.resize(at + n);
                int32_t got = fileRead(s.file, out.data() + at, uint32_t(n));
                // The header already states the full size, so a file that shrank in the meantime
                // has to stop the archive. A negative count is a read error, and a smaller one
                // means the file ended early.
                if (got != int32_t(n)) {
                    error = got < 0 && s.fileName ? "cannot read " + *s.fileName
                                                  : "a file became shorter while it was read";
                    return false;
                }
                if (s.computeCrc) s.crc = crc32Update(s.crc, out.data() + at, n);
                s.fileLeft -= n;
                if (s.countProgress) addProgress(n);
            } else if (s.padLeft > 0) {
                size_t n = size_t(std::min<uint64_t>(room, s.padLeft));
                out.insert(out.end(), n, 0);
                s.padLeft -= n;
            } else {
                break;
            }
        }
        return true;
    }

    // Takes up to `want` packed bytes into out. The cipher always sees whole
    // chunks of the stream (multiples of 16 but the last), wherever the
    // volumes cut it.
    bool pull(PackedStream& s, uint64_t want, std::vector<uint8_t>& out, std::string& error) {
        if (!s.cipher) return pullRaw(s, want, out, error);
        out.clear();
        while (out.size() < want) {
            // Encrypted bytes left by the previous call go out first. If a volume has room for
            // only 1000 bytes, the rest of the chunk waits in ready and begins the next volume.
            if (s.readyAt < s.ready.size()) {
                size_t n = std::min(size_t(want - out.size()), s.ready.size() - s.readyAt);
                out.insert(out.end(), s.ready.begin() + long(s.readyAt),
                           s.ready.begin() + long(s.readyAt + n));
                s.readyAt += n;
                continue;
            }
            // Refills by a full chunk however little is wanted, so that block boundaries of the
            // cipher do not depend on where a volume ends.
            if (!pullRaw(s, kChunk, s.ready, error)) return false;
            s.readyAt = 0;
            if (s.ready.empty()) break;
            s.cipher->encrypt(s.ready.data(), s.ready.size());
        }
        return true;
    }

    // Compression state of one line of work: the writer's own, or a worker's.
    struct EncoderLane {
        // Created by prepareFile for the first entry that needs compression and then reused for
        // the lane's later entries.
        std::unique_ptr<EntryEncoder> encoder;
        // Whether the encoder holds a solid run's state to continue.
        bool hasState = false;
    };

    // An entry compressed and ready to go into the archive.
    struct PreparedEntry {
        // Owned by the entry and closed by its destructor. It stays open after preparation only
        // when the data is still to be read from the file.
        FileHandle file = kInvalidFile;
        uint64_t size = 0;
        EncodedEntry enc;  // method 0: stored from the file or memory
        std::unique_ptr<PackedSpool> spool;
        uint32_t crc = 0;
        bool crcKnown = false;
        bool continued = false;
        bool storedByChoice = false;  // packing did not pay: the file is read again
        PreparedEntry() = default;
        // A copy would close the same handle twice.
        PreparedEntry(const PreparedEntry&) = delete;
        PreparedEntry& operator=(const PreparedEntry&) = delete;
        ~PreparedEntry() {
            if (file != kInvalidFile) fileClose(file);
        }
    };

    void addProgress(uint64_t n) {
        done += n;
        reportProgress();
    }
    void reportProgress() {
        // done is changed by the writer's own path and packedByWorkers by the worker threads,
        // which is why only the latter is atomic. The callback gets their sum.
        if (options.progress) options.progress(done + packedByWorkers, total);
    }
    // How much of an entry's packed data may stay in memory; the parallel path lowers it because
    // many entries wait at once.
    size_t spoolMemory = PackedSpool::kDefaultMemory;
    // Input bytes the worker threads have packed so far.
    std::atomic<uint64_t> packedByWorkers{0};

    // The comparison ignores case. Items from memory have no path and are not skipped.
    bool skipped(const WriterItem& item) const {
        // Never the archive being written (a path may hold it).
        return !item.sourcePath.empty() &&
               compareNoCase(item.sourcePath.c_str(), firstPath.c_str()) == 0;
    }

    // Non-solid entries do not depend on each other: workers pack them into
    // their own spools, and they go into the archive in input order.
    bool writeItemsInParallel(std::vector<WriterItem>& items, unsigned threads,
                              std::string& error) {
        struct Job {
            std::unique_ptr<PreparedEntry> entry;
            bool failed = false;
            std::string error;
        };
        // One lane per worker, chosen by the worker's index, so encoders are used without locking.
        std::vector<EncoderLane> lanes(threads);
        auto countPacked = [this](uint64_t n) { packedByWorkers += n; };
        auto prepare = [&](size_t index, unsigned worker, Job& job) {
            const WriterItem& item = items[index];
            // Folders and skipped items leave the job empty. consume makes the same tests before
            // it touches job.entry.
            if (item.folder || skipped(item)) return;
            job.entry = std::make_unique<PreparedEntry>();
            job.failed = !prepareFile(item, lanes[worker], *job.entry, countPacked, job.error);
        };
        auto consume = [&](size_t index, Job& job) {
            WriterItem& item = items[index];
            if (skipped(item)) return true;
            reportProgress();
            if (item.folder) return folderHeader(item, error);
            // Workers put their message into the job, not into the shared error, and it becomes
            // the archive's error when that entry's turn comes.
            if (job.failed) {
                error = job.error;
                return false;
            }
            return emitFile(item, *job.entry, error);
        };
        // Workers run well ahead of a long entry that the writer waits for;
        // what they leave waiting holds at most its spool's memory part (and
        // the file only when it is stored).
        spoolMemory = PackedSpool::kDefaultMemory / 4;
        // An item weighs as many bytes as its input, and a folder nothing. The limits passed below
        // grow with the threads: four give 128 items and 128 MiB.
        std::vector<uint64_t> weights(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            weights[i] = items[i].folder               ? 0
                         : items[i].sourcePath.empty() ? items[i].data.size()
                                                       : items[i].size;
        return runInOrder<Job>(std::move(weights), threads, 32 * size_t(threads),
                               uint64_t(threads) * (32u << 20), prepare, consume,
                               [this] { reportProgress(); });
    }

    // Opens and compresses one file entry into `p` (its spool), reading the
    // input front to back in pieces.
    bool prepareFile(const WriterItem& item, EncoderLane& lane, PreparedEntry& p,
                     const std::function<void(uint64_t)>& progress, std::string& error) {
        if (!item.sourcePath.empty()) {
            p.file = fileOpen(item.sourcePath.c_str(), "rb");
            if (p.file == kInvalidFile) {
                error = "cannot open " + item.sourcePath;
                return false;
            }
            // The size is taken from the open file and not from addPath's record, because the file
            // may have changed since it was listed.
            int64_t size = fileSize(p.file);
            if (size < 0) {
                error = "cannot read " + item.sourcePath;
                return false;
            }
            p.size = uint64_t(size);
        } else {
            p.size = item.data.size();
        }
        const bool memory = item.sourcePath.empty();
        // Nothing is compressed, so there is no spool. The checksum of a file stays unknown here;
        // emitFile computes it while copying and patches the headers, which saves reading the file
        // twice.
        if (options.encoder.method == 0) {
            p.enc.method = 0;
            if (memory) {
                p.crc = crc32Update(0xFFFFFFFFu, item.data.data(), item.data.size());
                p.crcKnown = true;
            }
            return true;
        }
        FileEntrySource fileSource(p.file, p.size);
        MemoryEntrySource memorySource(item.data.data(), item.data.size());
        // Both sources are constructed, but only the one that fits the item is read. The wrapper
        // provides the checksum and the progress for whatever the encoder reads.
        CrcTrackingSource source(memory ? static_cast<EntrySource&>(memorySource) : fileSource);
        source.onProgress = progress;
        if (!lane.encoder) {
            lane.encoder = makeEncoder(options.encoder, error);
            if (!lane.encoder) return false;
        }
        p.spool = std::make_unique<PackedSpool>(firstPath, spoolMemory);
        if (!encodeWithBestMethod(source, item, lane, p, error)) {
            // A spool failure is the real cause of a failed encoding, so its message wins.
            // Otherwise the general read message is replaced by one naming the file; this compares
            // the text, so it must match the wording in encodeWithBestMethod exactly.
            if (!p.spool->error().empty())
                error = p.spool->error();
            else if (!memory && error == "cannot read the entry's data")
                error = "cannot read " + item.sourcePath;
            return false;
        }
        if (p.enc.method == 0) {
            // Stored after all: the data is read once more as it is written.
            p.spool.reset();
            // These bytes were already counted as progress while packing was tried, and this keeps
            // emitFile from counting them again.
            p.storedByChoice = true;
            if (memory) {
                p.crc = crc32Update(0xFFFFFFFFu, item.data.data(), item.data.size());
                p.crcKnown = true;
            }
            return true;
        }
        // The encoder may supply the checksum to be stored. If it does not, source.finish delivers
        // it and fails when the data cannot be read.
        if (p.enc.hasStoredCrc) {
            p.crc = p.enc.storedCrc;
        } else if (!source.finish(p.crc)) {
            error = "cannot read " + item.sourcePath;
            return false;
        }
        p.crcKnown = true;
        // Back to the start, since emitFile reads the spool from the beginning.
        if (!p.spool->rewind()) {
            error = p.spool->error();
            return false;
        }
        // Packed: the spool holds everything, the file is not read again.
        if (p.file != kInvalidFile) {
            fileClose(p.file);
            // Marks the handle as closed for the destructor.
            p.file = kInvalidFile;
        }
        return true;
    }

    bool writeFile(WriterItem& item, std::string& error) {
        PreparedEntry p;
        if (!prepareFile(
                item, lane, p, [this](uint64_t n) { addProgress(n); }, error))
            return false;
        return emitFile(item, p, error);
    }

    // Writes a prepared entry: its headers, one per volume it touches, and
    // its data, encrypted when asked.
    bool emitFile(WriterItem& item, PreparedEntry& p, std::string& error) {
        // The size found when the file was opened replaces the listed one. This must come before
        // the first fileHeader call, which writes item.size.
        item.size = p.size;
        const EncodedEntry& enc = p.enc;
        const bool continued = p.continued;
        uint32_t crc = p.crc;
        const bool crcKnown = p.crcKnown;
        FileHandle file = p.file;
        const bool stored = enc.method == 0;
        // Trying to pack the file has moved its read position, so copying has to start again from
        // the beginning.
        if (stored && file != kInvalidFile && fileSeek(file, 0, kSeekBegin) < 0) {
            error = "cannot read " + item.sourcePath;
            return false;
        }
        // The selector's low four bits go into bits 8 to 11 of the flags: selector 3 becomes
        // 0x300.
        uint32_t flags = (enc.windowSelector & 15) << 8;
        if (continued) flags |= 0x04;
        std::unique_ptr<EntryCipher> cipher;
        if (options.crypto.entryCipher) {
            uint32_t kindFlag = 0;
            // The cipher is made before any header, because it decides one of the header flags.
            cipher = options.crypto.entryCipher(item.storedName, kindFlag, error);
            if (!cipher) return false;
            flags |= kindFlag;
        }

        PackedStream stream;
        uint64_t packedLength;
        if (!stored) {
            stream.spool = p.spool.get();
            stream.spoolLeft = p.spool->size();
            packedLength = p.spool->size();
        } else if (file != kInvalidFile) {
            stream.file = file;
            stream.fileName = &item.sourcePath;
            stream.fileLeft = item.size;
            stream.computeCrc = !crcKnown;
            stream.countProgress = !p.storedByChoice;
            packedLength = item.size;
        } else {
            stream.memory = &item.data;
            packedLength = item.data.size();
        }
        if (cipher) {
            // Rounded up to whole 16-byte blocks: 20 bytes become 32 with 12 of padding, and 32
            // stay 32. The headers state the padded length as packed size, while item.size keeps
            // the true one.
            uint64_t padded = (packedLength + 15) / 16 * 16;
            stream.padLeft = padded - packedLength;
            packedLength = padded;
            stream.cipher = cipher.get();
        }

        // Parts: one per volume the entry touches.
        struct Part {
            // What is needed to build the same header again later, once the checksum is known.
            size_t volume;
            uint64_t offset;
            uint32_t flags;
            uint64_t packed;
            bool comment;
        };
        std::vector<Part> parts;
        uint64_t remaining = packedLength;
        bool first = true;
        for (;;) {
            bool withComment = first && !item.comment.empty();
            std::vector<uint8_t> header;
            // This first header is built only to learn its length. The real one follows once the
            // size of the part is known.
            if (!fileHeader(item, flags, enc.method, crc, remaining, enc.hasFilterHeader,
                            withComment, header, error))
                return false;
            uint64_t part = remaining;
            if (multiVolume()) {
                // Asks for one data byte beyond the header, so that a volume does not end with a
                // header that has no data. An empty entry needs just the header. The call may
                // switch to a new volume.
                if (!roomFor(header.size() + (remaining ? 1 : 0), error)) return false;
                // Cannot go below zero after roomFor succeeded. With a limit of 1000, 100 used, a
                // header of 60 and an end block of 7, 833 bytes of data fit.
                uint64_t space = volumeLimit() - sink.used() - header.size() - endBlockSize();
                part = std::min(remaining, space);
            }
            uint32_t partFlags = flags;
            // 0x08 marks a part continued from the volume before and 0x10 one that goes on in the
            // next. An entry over three volumes gets 0x10, then both, then 0x08.
            if (!first) partFlags |= 0x08;
            if (part < remaining) partFlags |= 0x10;
            // The part is at most what remained, so this header is no longer than the measured one
            // and the space computed above is enough.
            if (!fileHeader(item, partFlags, enc.method, crc, part, enc.hasFilterHeader,
                            withComment, header, error))
                return false;
            // The offset must be noted before the header is written, because used() moves on with
            // it.
            parts.push_back({volumes.size() - 1, sink.used(), partFlags, part, withComment});
            if (!sink.write(header.data(), header.size(), error)) return false;
            uint64_t left = part;
            while (left > 0) {
                // Whole cipher blocks except at the very end of the entry.
                uint64_t want = std::min<uint64_t>(left, kChunk);
                if (!pull(stream, want, buffer, error)) return false;
                if (buffer.size() != want) {
                    error = "entry data ended early";
                    return false;
                }
                // Only full chunks of plain zeros become holes. Encrypted data is written as it
                // is, without being searched.
                bool zeros = !stream.cipher && buffer.size() == kChunk && allZero(buffer);
                if (zeros ? !sink.skip(buffer.size(), error)
                          : !sink.write(buffer.data(), buffer.size(), error))
                    return false;
                left -= want;
            }
            remaining -= part;
            first = false;
            if (remaining == 0) break;
        }
        // Each part's header is built again with the final checksum, which changes no length, and
        // put over the old one. Earlier volumes are closed by now and must be reopened; the last
        // is still open in sink.
        if (!crcKnown) {
            crc = stream.crc;
            for (const Part& p : parts) {
                std::vector<uint8_t> header;
                if (!fileHeader(item, p.flags, enc.method, crc, p.packed, enc.hasFilterHeader,
                                p.comment, header, error))
                    return false;
                bool current = p.volume + 1 == volumes.size();
                bool ok = current ? sink.patch(p.offset, header, error)
                                  : patchClosedVolume(volumes[p.volume], p.offset, header, error);
                if (!ok) return false;
            }
        }
        return true;
    }

    // A WAV file goes to the audio method when that comes out smaller than
    // the chosen method would on the file alone; -m 5 forces the audio method.
    // The trial runs on a fresh encoder, so a solid run's state is untouched
    // until the choice is made. A long WAV is tried on its first
    // kAudioTrialBytes, then packed whole by the method that won.
    // p.continued tells whether the entry goes on from the state of the
    // entry before it in its own method family (the solid flag of its header).
    bool encodeWithBestMethod(CrcTrackingSource& source, const WriterItem& item, EncoderLane& lane,
                              PreparedEntry& p, std::string& error) {
        const std::string& name = item.storedName;
        const uint64_t size = source.size();
        PackedSpool& spool = *p.spool;
        p.continued = false;
        // In a solid archive the first entry has no state to go on from, so it starts fresh.
        bool solidContinue = options.solid && lane.hasState;
        std::vector<uint8_t> prefix;
        if (options.encoder.method != 5 && riffWave(source)) {
            if (!readPrefix(source, kAudioTrialBytes, prefix)) {
                error = "cannot read the entry's data";
                return false;
            }
        }
        if (options.encoder.method != 5 && looksLikeWav(prefix.data(), prefix.size())) {
            // Tells whether the sample is the complete entry. If so, the output of a trial can be
            // used as the final result.
            const bool whole = prefix.size() == size;
            EncoderSettings audioSettings = options.encoder;
            audioSettings.method = 5;
            // Trouble with the audio method is no error for the archive; the entry is then packed
            // by the chosen method.
            std::string ignored;
            std::unique_ptr<EntryEncoder> audio = makeAudioEncoder(audioSettings, ignored);
            MemoryEntrySource sample(prefix.data(), prefix.size());
            EncodedEntry audioEntry;
            VectorSink audioBytes;
            if (audio &&
                audio->encodeStream(sample, name, false, audioBytes, audioEntry, ignored)) {
                // A separate encoder is needed when the lane's state must survive the trial or
                // when only a prefix is tried. Otherwise the lane's own encoder runs on the whole
                // entry, and its output can be kept.
                std::unique_ptr<EntryEncoder> trial =
                    solidContinue || !whole ? makeEncoder(options.encoder, ignored) : nullptr;
                EntryEncoder& other = trial ? *trial : *lane.encoder;
                EncodedEntry otherEntry;
                auto otherBytes = std::make_unique<PackedSpool>(firstPath, spoolMemory);
                if (!other.encodeStream(sample, name, false, *otherBytes, otherEntry, error))
                    return false;
                // On a tie the chosen method wins.
                const bool audioWins = audioBytes.bytes.size() < otherBytes->size();
                if (audioWins && whole) {
                    p.enc = audioEntry;
                    return spool.write(audioBytes.bytes.data(), audioBytes.bytes.size());
                }
                if (audioWins) {
                    // A new audio encoder, because the first one has already worked on the prefix.
                    std::unique_ptr<EntryEncoder> all = makeAudioEncoder(audioSettings, ignored);
                    if (all && all->encodeStream(source, name, false, spool, p.enc, ignored))
                        return true;
                    // Removes what the failed attempt has written, since the normal path below
                    // fills the same spool from the start.
                    spool.clear();
                } else if (!trial) {
                    // The lane's encoder has just packed the complete entry, so its spool replaces
                    // the empty one and a second pass is saved.
                    p.enc = otherEntry;
                    lane.hasState = true;
                    if (otherBytes->size() >= size) return storeInstead(p);
                    p.spool = std::move(otherBytes);
                    return true;
                }
            }
        }
        // An entry stored at this point does not reach the encoder, so the run's state stays as it
        // was and the next entry continues from it.
        if (options.solid && storeInSolidRun(source, name, options.encoder)) return storeInstead(p);
        if (!lane.encoder->encodeStream(source, name, solidContinue, spool, p.enc, error))
            return false;
        // Set from the value before encoding, because hasState becomes true for the next entry
        // right after.
        p.continued = solidContinue;
        lane.hasState = true;
        // Data that does not shrink is stored. Not in a solid run: the next
        // entry goes on from this one's state.
        if (!options.solid && spool.size() >= size) return storeInstead(p);
        return true;
    }

    // The RIFF/WAVE mark: only such a file is read further for the trial.
    static bool riffWave(EntrySource& source) {
        uint8_t head[12];
        // The size is tested first, so sources below 12 bytes are not read at all.
        return source.size() >= sizeof head && source.read(0, head, sizeof head) &&
               std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    }

    static bool storeInstead(PreparedEntry& p) {
        // Clears everything a trial may have left, such as the window selector, which would
        // otherwise end up in the header flags. It returns true so that callers can return it
        // directly.
        p.enc = EncodedEntry();
        p.enc.method = 0;
        p.continued = false;
        return true;
    }
    // Used when entries are written one after the other; the parallel path has its own lanes.
    EncoderLane lane;
};

ArchiveWriter::ArchiveWriter(WriterOptions options) : options_(std::move(options)) {}
ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::addMemory(const std::string& storedName, std::vector<uint8_t> data,
                              uint32_t attributes, uint32_t dosTime) {
    WriterItem item;
    item.storedName = storedName;
    // Memory entries are recognised by their empty sourcePath.
    item.data = std::move(data);
    item.attributes = attributes;
    item.dosTime = dosTime;
    item.size = item.data.size();
    items_.push_back(std::move(item));
}

void ArchiveWriter::addFolderEntry(const std::string& storedName, uint32_t attributes) {
    WriterItem item;
    item.storedName = storedName;
    item.folder = true;
    item.attributes = attributes | 0x10;
    items_.push_back(std::move(item));
}

void ArchiveWriter::setEntryComment(const WriterComment& comment) {
    // Applies to the entry added last, so it must follow the add call it belongs to. With no
    // entries it does nothing.
    if (!items_.empty()) items_.back().comment = comment;
}

bool ArchiveWriter::addPath(const std::string& systemPath, std::string& error,
                            const std::string& storedName) {
    // Trailing backslashes are removed so that the file name can be found and children can be
    // joined with one. A path that is a single backslash stays.
    std::string path = systemPath;
    while (path.size() > 1 && path.back() == '\\') path.pop_back();
    uint32_t attributes = kInvalidAttributes;
    if (platformGetAttributes(path.c_str(), &attributes)) {
        error = "cannot find " + systemPath;
        return false;
    }
    // "." asks for no name at all, while an empty argument means the name is taken from the path.
    // For a folder without a name, the contents go to the top level of the archive.
    std::string name = storedName == "." ? std::string() : storedName;
    if (storedName.empty()) {
        name = pathFileName(path.c_str());
        if (name.empty() || name == "." || name == "..") name = "";
    }
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    bool haveRecord = fileFindFirst(path.c_str(), &record) != 0;
    if (attributes & 0x400) return true;  // links are not followed into the archive
    if (attributes & kAttrFolder) {
        // A folder without a name gets no entry of its own, but its children are still added.
        if (!name.empty()) {
            WriterItem item;
            item.storedName = name;
            item.folder = true;
            item.attributes = attributes;
            items_.push_back(std::move(item));
        }
        std::vector<std::string> children;
        FindRecord child;
        std::string pattern = path + "\\*";
        PlatformHandle find = kInvalidHandle;
        if (platformFindFirstHandle(pattern.c_str(), &child, &find) == kPlatformOk) {
            do {
                // The record holds the bare name: a ':' in it is part of the name.
                std::string childName = child.name;
                // In a do loop continue goes to the condition, so the next record is still
                // fetched.
                if (childName == "." || childName == "..") continue;
                children.push_back(childName);
            } while (platformFindNext(find, &child) == kPlatformOk);
            // Closed before the recursion below, so deep trees do not hold one search open per
            // level.
            platformFindClose(find);
        }
        // Makes the order of entries independent of the order in which the file system lists them.
        std::sort(children.begin(), children.end());
        for (const std::string& c : children)
            if (!addPath(path + "\\" + c, error, name.empty() ? c : name + "\\" + c)) return false;
        return true;
    }
    WriterItem item;
    item.sourcePath = path;
    item.storedName = name;
    item.attributes = attributes;
    // Without a record the item keeps its default size and times. The size is only an estimate for
    // progress and scheduling, since prepareFile asks the open file.
    if (haveRecord) {
        item.size = uint64_t(record.sizeHigh) << 32 | record.sizeLow;
        item.creationTime = record.creationTime;
        item.accessTime = record.accessTime;
        item.writeTime = record.writeTime;
        item.dosTime = dosTimeOf(record.writeTime);
        item.attributes = record.attributes & ~0x400u;
    }
    items_.push_back(std::move(item));
    return true;
}

bool ArchiveWriter::write(const std::string& archivePath, std::string& error) {
    volumes_.clear();
    Impl impl(options_, volumes_);
    impl.firstPath = archivePath;
    for (const WriterItem& item : items_)
        impl.total += item.sourcePath.empty() ? item.data.size() : item.size;
    // Checked before the first volume is started, so a wrong size leaves an existing file
    // untouched. A first volume size of 0 means there is no separate limit for it.
    if (options_.volumeSize && (options_.volumeSize < 256 ||
                                (options_.firstVolumeSize && options_.firstVolumeSize < 256))) {
        error = "the volume size is too small";
        return false;
    }
    const unsigned threads = workerThreads(options_.threads);
    bool ok = impl.startVolume(true, error);
    // Solid entries depend on the one before them, and without compression the workers would have
    // nothing to do, so both cases run in sequence.
    if (ok && threads > 1 && !options_.solid && options_.encoder.method != 0) {
        ok = impl.writeItemsInParallel(items_, threads, error);
    } else {
        for (size_t i = 0; ok && i < items_.size(); ++i) {
            WriterItem& item = items_[i];
            if (impl.skipped(item)) continue;
            ok = item.folder ? impl.folderHeader(item, error) : impl.writeFile(item, error);
        }
    }
    if (ok) ok = impl.finishVolume(true, error);
    // The last volume must be closed before the deletion below, as Windows does not normally
    // delete a file that is still open.
    impl.sink.closeCurrent();
    // What the output was written over is no archive either; a device or a
    // pipe named as the output stays.
    if (!ok)
        for (const std::string& v : volumes_)
            if (fileIsPlain(v.c_str())) fileDelete(v.c_str());
    return ok;
}

bool signArchiveFile(const std::string& path, const SignatureBlockMaker& maker,
                     const WriterCrypto& crypto, std::string& error) {
    FileHandle h = fileOpen(path.c_str(), "a");
    if (h == kInvalidFile) {
        error = "cannot open " + path;
        return false;
    }
    int64_t size = fileSize(h);
    // The end block has a fixed length in either form, so its position follows from the file size
    // alone. The signature block takes its place and a new end block follows: in a plain archive
    // of 1000 bytes, writing starts at 993.
    uint64_t endSize = crypto.encryptHeader ? 10 : 7;
    // This also rejects a size of -1.
    bool ok = size >= int64_t(endSize);
    uint64_t blockOffset = ok ? uint64_t(size) - endSize : 0;
    std::vector<uint8_t> block, bytes, end;
    if (ok) {
        // Closed so that the maker can open the archive by its path. It is told the offset at
        // which its block will stand.
        fileClose(h);
        h = kInvalidFile;
        ok = maker(path, blockOffset, block, error);
    }
    // Gives a block the same file form as blockBytes: padded to 8, encrypted, with its length in
    // front.
    auto wrap = [&](std::vector<uint8_t> plain, std::vector<uint8_t>& out) {
        if (!crypto.encryptHeader) {
            out = std::move(plain);
            return true;
        }
        plain.resize((plain.size() + 7) / 8 * 8, 0);
        if (!crypto.encryptHeader(plain, error)) return false;
        out.assign(2, 0);
        putLe16(out, 0, uint32_t(plain.size()));
        out.insert(out.end(), plain.begin(), plain.end());
        return true;
    };
    // Both blocks are completed before the file is opened for writing, so a failure up to here
    // leaves the archive as it was.
    if (ok) ok = wrap(block, bytes) && wrap(endBlockBytes(), end);
    if (ok) {
        bytes.insert(bytes.end(), end.begin(), end.end());
        h = fileOpen(path.c_str(), "a");
        ok = h != kInvalidFile && fileSeek(h, int64_t(blockOffset), kSeekBegin) >= 0 &&
             fileWrite(h, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
        if (!ok && error.empty()) error = "cannot write " + path;
    } else if (error.empty()) {
        // Used when no step has left a message of its own, as with a file shorter than an end
        // block.
        error = "not a finished archive: " + path;
    }
    if (h != kInvalidFile) fileClose(h);
    return ok;
}

}  // namespace zbx
