// The two ends of an entry's compression: the input, read in pieces (content
// checks may look at any part of it, the coding reads it front to back), and
// the packed bytes, handed on as they are made. Neither end needs the whole
// entry in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zbx {

class EntrySource {
  public:
    virtual ~EntrySource() = default;
    virtual uint64_t size() const = 0;
    // Exactly n bytes from offset; false when they cannot be read.
    virtual bool read(uint64_t offset, uint8_t* out, size_t n) = 0;
};

class PackedSink {
  public:
    virtual ~PackedSink() = default;
    // False when the bytes cannot be kept (the encoder stops).
    virtual bool write(const uint8_t* data, size_t n) = 0;
};

class MemoryEntrySource : public EntrySource {
  public:
    MemoryEntrySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, uint8_t* out, size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        if (n) std::memcpy(out, data_ + offset, n);
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

class VectorSink : public PackedSink {
  public:
    bool write(const uint8_t* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    std::vector<uint8_t> bytes;
};

// Keeps only the count: trials that ask how small an entry packs.
class CountingSink : public PackedSink {
  public:
    bool write(const uint8_t*, size_t n) override {
        count += n;
        return true;
    }
    uint64_t count = 0;
};

// The first min(limit, size) bytes; false when they cannot be read.
bool readPrefix(EntrySource& source, size_t limit, std::vector<uint8_t>& out);

// Content checks look at this much of an entry's start.
constexpr size_t kContentPrefix = size_t(1) << 20;

}  // namespace zbx
