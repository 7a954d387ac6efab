/*
 * Builds archive bytes by hand, moves them to and from disk, and runs the engine against a host
 * that writes down what it is asked. The header builders hand their fields to block(), which adds
 * the length and the header CRC, so their results can be joined in archive order and written out.
 * The callbacks are plain functions that reach their Recorder through one shared pointer, which
 * Recorder::callbacks sets; that recorder must outlive the pass, and two of them cannot record
 * side by side.
 */
#include "tests/engine/engine_test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "decoders/crc32.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/zbx-engine-XXXXXX";
    const char* made = mkdtemp(pattern);
    native_ = made ? made : "/tmp/zbx-engine-failed";
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
}

std::string TempDir::system(const std::string& relative) const {
    return systemPath(relative.empty() ? native_ : native_ + "/" + relative);
}

std::string systemPath(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

void writeFile(const std::string& native, const Bytes& data) {
    // An ofstream does not create folders, so missing parents are made first.
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream f(native, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes readFile(const std::string& native) {
    std::ifstream f(native, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& native) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(native, ignored));
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The same seed gives the same bytes on each run, because the standard fixes the sequence of
// mt19937.
Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(generator());
    return out;
}

namespace {
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low byte first, written over bytes that already exist: the buffer must reach at + 4, as nothing
// here grows it.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
}  // namespace

// The CRC goes in last, over a buffer whose own CRC field is still zero, so type, flags and size
// have to be in place before it. The size counts the 7 common bytes and has 16 bits, which leaves
// room for a body of at most 65528 bytes.
Bytes block(uint8_t type, uint32_t flags, const Bytes& body) {
    Bytes b(7 + body.size(), 0);
    b[2] = type;
    put16(b, 3, flags);
    for (size_t i = 0; i < body.size(); ++i) b[7 + i] = body[i];
    put16(b, 5, uint32_t(b.size()));
    put16(b, 0, headerCrc(b.data(), b.size()));
    return b;
}

Bytes mainHeader(uint32_t flags) {
    Bytes body = textBytes("-zbr-");
    body.push_back(11);
    body.insert(body.end(), 12, 0);
    return block('R', flags, body);
}

Bytes endBlock() {
    return block('S', 0, {});
}

// A failed open and an archive without entries both give an empty vector. The numbers are copied
// out of the items before the lists are freed.
std::vector<uint32_t> entryMethods(const std::string& archive) {
    ArchiveExtractor engine;
    std::vector<uint32_t> methods;
    if (engine.open(archive.c_str()) != 0) {
        engine.close();
        return methods;
    }
    EntryList* masks = engine.newList(0);
    EntryList* entries = engine.newList(1);
    engine.addMask(masks, "*.*");
    engine.list(masks, nullptr, nullptr, entries, nullptr);
    for (ListNode* n = entries->first; n; n = n->next)
        methods.push_back(static_cast<FileEntry*>(n->item)->method);
    engine.freeList(masks);
    engine.freeList(entries);
    engine.close();
    return methods;
}

// Starts from all ones and applies no final inversion here.
uint32_t dataCrc(const Bytes& data) {
    return crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

// Bit 0x80 of the flags decides the layout: with it the fixed part grows from 26 to 34 bytes to
// hold the high halves of both sizes. A size of 0 in the fields means the length of data. For
// "f.txt" holding "new" the body is 26 + 2 + 5 = 33 bytes, the block 40 and the result 43.
Bytes fileEntry(FileHeaderFields f, const Bytes& data) {
    bool large = f.flags & 0x80;
    uint64_t packed = f.packedSize ? f.packedSize : data.size();
    uint64_t unpacked = f.unpackedSize ? f.unpackedSize : data.size();
    Bytes body(large ? 34 : 26, 0);
    body[0] = 0;
    body[3] = 20;
    body[4] = uint8_t(f.version);
    body[5] = uint8_t(f.method);
    put32(body, 6, f.crcOfData ? dataCrc(data) : f.crc);
    put32(body, 10, f.attributes);
    put32(body, 14, f.time);
    put32(body, 18, uint32_t(packed));
    put32(body, 22, uint32_t(unpacked));
    if (large) {
        put32(body, 26, uint32_t(packed >> 32));
        put32(body, 30, uint32_t(unpacked >> 32));
    }
    Bytes nameLength(2);
    put16(nameLength, 0, uint32_t(f.name.size()));
    body.insert(body.end(), nameLength.begin(), nameLength.end());
    body.insert(body.end(), f.name.begin(), f.name.end());
    Bytes out = block('D', f.flags, body);
    // Appended after block() has run, so the data is in neither the block's size nor its header
    // CRC, and a test can cut it without touching the header.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes folderEntry(const std::string& name, uint32_t flags, uint32_t attributes) {
    Bytes body(6, 0);
    put32(body, 0, attributes);
    put16(body, 4, uint32_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    return block('V', flags, body);
}

Bytes commentBlock(const Bytes& text, uint32_t flags) {
    Bytes body(6, 0);
    body.insert(body.end(), text.begin(), text.end());
    return block('C', flags, body);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

namespace {

// Not owned. The handlers use it unchecked, so Recorder::callbacks has to run before any of them
// is called.
Recorder* current = nullptr;

int onEntry(uint32_t, const char* name, const char*) {
    ++current->entryCalls;
    current->entryNames.push_back(name);
    return 1;
}
int onOverwrite(uint32_t, const FindRecord*, const FindRecord*) {
    ++current->overwriteCalls;
    return current->overwriteAnswer;
}
int onFilePassword(uint32_t, const char*, char* out, const char*) {
    // The call is counted even when no password is left. With two passwords the third call returns
    // 0, leaves out alone and brings passwordCalls to 3.
    size_t i = size_t(current->passwordCalls++);
    if (i >= current->passwords.size()) return 0;
    strCopy(out, kPathSize, current->passwords[i].c_str());
    return 1;
}
int onNewVolume(uint32_t, char* path, uint32_t, uint32_t number, uint32_t number2) {
    current->newVolumeNumbers.push_back(number);
    current->newVolumeNumbers.push_back(number2);
    // Saved before the answer is copied over the same buffer.
    current->newVolumePaths.push_back(path);
    // An empty folder cancels without using up an answer. With newVolumeAnswers at 1 the first
    // call is answered and the second cancelled.
    if (current->newVolumeFolder.empty() || current->newVolumeAnswers-- <= 0) return 0;
    strCopy(path, kPathSize, current->newVolumeFolder.c_str());
    return 1;
}
int onProgress(uint32_t, uint32_t, int32_t) {
    ++current->progressCalls;
    return current->progressAnswer;
}
void onEvent(uint32_t, uint32_t low, uint32_t high, uint32_t code) {
    current->events.push_back(code);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    current->eventValues.push_back(uint64_t(high) << 32 | low);
}
int onDone(uint32_t, const char*, const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
           uint32_t error) {
    ++current->doneCalls;
    current->doneErrors.push_back(error);
    return 1;
}

}  // namespace

HostCallbacks Recorder::callbacks(bool withOverwrite, bool withVolume) const {
    current = const_cast<Recorder*>(this);
    HostCallbacks c;
    std::memset(&c, 0, sizeof c);
    // The casts drop the function types, so the compiler cannot notice a handler whose parameters
    // no longer fit its slot.
    c.slot[kSlotEvent].routine = reinterpret_cast<void*>(onEvent);
    c.slot[kSlotEntry].routine = reinterpret_cast<void*>(onEntry);
    c.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(onFilePassword);
    c.slot[kSlotProgress].routine = reinterpret_cast<void*>(onProgress);
    if (withOverwrite) c.slot[kSlotOverwrite].routine = reinterpret_cast<void*>(onOverwrite);
    if (withVolume) c.slot[kSlotNewVolume].routine = reinterpret_cast<void*>(onNewVolume);
    c.slot[kSlotEntryDone].routine = reinterpret_cast<void*>(onDone);
    return c;
}

ExtractOptions extractOptions(const std::string& target) {
    ExtractOptions o;
    std::memset(&o, 0, sizeof o);
    // A record with a wrong size is refused with kErrInvalidArgument.
    o.size = kExtractOptionsSize;
    o.keepFolders = 1;
    strCopy(o.targetFolder, sizeof o.targetFolder, target.c_str());
    return o;
}

EngineError extractArchive(ArchiveExtractor& engine, const std::string& archive,
                           const std::string& target, const std::vector<std::string>& masks,
                           const ExtractOptions* options, Recorder* recorder) {
    if (recorder) {
        HostCallbacks c = recorder->callbacks();
        engine.setCallbacks(&c);
    }
    if (EngineError e = engine.open(archive.c_str())) {
        engine.close();
        return e;
    }
    // Given options replace the defaults whole, and target is then ignored.
    ExtractOptions o = options ? *options : extractOptions(target);
    engine.setOptions(kOptionsExtract, &o);
    EntryList* list = engine.newList(kListMasks);
    for (const std::string& m : masks) engine.addMask(list, m.c_str());
    engine.extract(list, nullptr, nullptr);
    // Read before close(), which resets the error to 0.
    EngineError result = engine.lastError();
    engine.freeList(list);
    engine.close();
    return result;
}

}  // namespace zbx::test
