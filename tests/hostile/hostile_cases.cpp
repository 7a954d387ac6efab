#include "tests/hostile/hostile_cases.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/engine_types.h"
#include "tests/hostile/name_cases.h"
#include "tests/hostile/stream_cut_cases.h"
#include "writer/bit_writer.h"
#include "writer/encoder.h"
#include "writer/range_encoder.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMainSigned = 0x2000;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string tagged(const std::string& n) {
    return std::string(escapeTag()) + n;
}

// One stored file under `name`, the usual main header and end block.
Bytes storedArchive(const std::string& name, const Bytes& data = text("planted")) {
    FileFields f;
    f.name = name;
    return join({mainHeader(), fileEntry(f, data), endBlock()});
}

Case nameCase(const std::string& caseName, const std::string& stored,
              std::vector<std::string> inside = {}) {
    Case c;
    c.name = caseName;
    c.build = [stored](const Work&) { return storedArchive(stored); };
    c.outcome = Outcome::kContained;
    c.inside = std::move(inside);
    return c;
}

Case refused(const std::string& caseName, std::function<Bytes(const Work&)> build,
             std::vector<uint32_t> errors = {}) {
    Case c;
    c.name = caseName;
    c.build = std::move(build);
    c.errors = std::move(errors);
    return c;
}

// A file entry of `method` whose packed bytes are `data`, with the window
// selector and declared sizes given.
Bytes methodArchive(uint32_t method, uint32_t selector, const Bytes& data, uint64_t unpacked,
                    uint8_t filterHeader = 0) {
    FileFields f;
    f.name = "big.bin";
    f.method = method;
    f.flags = selector << 8 | (unpacked > 0xFFFFFFFFu ? 0x80 : 0);
    f.unpackedSize = unpacked;
    f.filterHeader = filterHeader;
    f.crcOfData = false;
    return join({mainHeader(), fileEntry(f, data), endBlock()});
}

// A valid 20 KB entry of `method` that declares a 1 GiB window (selector 15).
// Its stream is coded with a 1 MiB window, whose distance coding is the same.
Bytes smallEntryLargeWindow(uint32_t method) {
    Bytes data = noise(20000, method);
    for (size_t i = 0; i < data.size(); i += 3) data[i] = uint8_t(i / 300);
    EncoderSettings s;
    s.method = method;
    s.windowSize = 1u << 20;
    std::string error;
    EncodedEntry e;
    auto encoder = makeEncoder(s, error);
    if (!encoder || !encoder->encode(data.data(), data.size(), "small.bin", false, e, error))
        return {};
    FileFields f;
    f.name = "small.bin";
    f.method = e.method;
    f.flags = 15u << 8;
    f.filterHeader = e.hasFilterHeader ? 1 : 0;
    f.unpackedSize = data.size();
    f.crcOfData = false;
    f.crc = dataCrc(data);
    return join({mainHeader(), fileEntry(f, e.packed), endBlock()});
}

// A method 6 stream that asks for a model of `memoryMiB` and then codes noise.
Bytes method6Stream(uint32_t memoryMiB) {
    BitWriter bits;
    RangeEncoderT<1u << 16> range(&bits);
    range.start();
    range.directBits(0, 1);
    range.directBits(6, 8);
    range.directBits(memoryMiB, 10);
    Bytes random = noise(64, 6);
    for (uint8_t b : random) range.directBits(b, 8);
    range.flush();
    return bits.finish();
}

// A WAV whose method 5 stream is cut after its first bytes and followed by
// zero bits: a Rice quotient that never ends.
Bytes endlessUnary() {
    Bytes wav = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E,
                 0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    const uint32_t frames = 20000;
    for (int k = 0; k < 4; ++k) wav[40 + k] = uint8_t((frames * 2) >> (8 * k));
    for (int k = 0; k < 4; ++k) wav[4 + k] = uint8_t((frames * 2 + 36) >> (8 * k));
    Bytes random = noise(frames * 2, 5);
    wav.insert(wav.end(), random.begin(), random.end());
    EncoderSettings s;
    s.method = 5;
    std::string error;
    EncodedEntry e;
    auto encoder = makeEncoder(s, error);
    if (!encoder || !encoder->encode(wav.data(), wav.size(), "a.wav", false, e, error)) return {};
    Bytes packed(e.packed.begin(), e.packed.begin() + std::min<size_t>(e.packed.size(), 64));
    packed.resize(packed.size() + 200000, 0);
    FileFields f;
    f.name = "endless.wav";
    f.method = 5;
    f.unpackedSize = wav.size();
    f.crcOfData = false;
    f.crc = e.storedCrc;
    return join({mainHeader(), fileEntry(f, packed), endBlock()});
}

// A block of `type` whose size field says `size` (0 to 6 or too small for
// its kind), with the header CRC over what the size names where it can.
Bytes shortBlock(uint8_t type, uint32_t size) {
    Bytes b(std::max<uint32_t>(size, 7) + 40, 0);
    b[2] = type;
    put16(b, 5, size);
    if (size >= 3) put16(b, 0, headerCrc(b.data(), size));
    return b;
}

// The main header's comment block of `size` bytes (type C unless given).
Bytes commentArchive(uint32_t size, uint8_t type = 'C', bool entryComment = false) {
    Bytes comment(std::max<uint32_t>(size, 7), 'c');
    for (size_t i = 0; i < 7; ++i) comment[i] = 0;
    comment[2] = type;
    put16(comment, 5, size);
    if (size >= 3)
        put16(comment, 0, headerCrc(comment.data(), std::min<size_t>(size, comment.size())));
    if (entryComment) {
        FileFields f;
        f.name = "commented.txt";
        f.flags = 0x20;
        Bytes data = text("data");
        Bytes entry = fileEntry(f, data);
        entry.insert(entry.end() - std::ptrdiff_t(data.size()), comment.begin(), comment.end());
        return join({mainHeader(), entry, endBlock()});
    }
    return join({mainHeader(0x20), comment, storedArchive("after-comment.txt")});
}

// The authenticity block: 520 bytes with a size field of `sizeField`, cut
// to `present` bytes in the file.
Bytes signatureArchive(uint32_t sizeField, size_t present) {
    Bytes a(520, 0);
    a[2] = 'A';
    put16(a, 5, sizeField);
    a[7] = 11;
    Bytes fill = noise(512, 9);
    std::copy(fill.begin(), fill.end(), a.begin() + 8);
    put16(a, 0, headerCrc(a.data(), 520));
    a.resize(std::min(present, a.size()));
    FileFields f;
    f.name = "signed.txt";
    f.flags = kMainSigned;
    Bytes out = join({mainHeader(kMainSigned), fileEntry(f, text("data")), a});
    if (present >= 520) {
        Bytes end = endBlock();
        out.insert(out.end(), end.begin(), end.end());
    }
    return out;
}

// Volumes that never say they are the last: `count` files after the first,
// each continuing the same entry, then nothing.
Bytes volumeChain(const Work& w, uint32_t count, bool continued) {
    auto volume = [&](uint32_t k) {
        FileFields f;
        f.name = "chain.bin";
        f.flags = continued ? (0x10 | (k ? 0x08 : 0)) : 0;
        if (!continued) f.name = "v" + std::to_string(k) + ".bin";
        return join({mainHeader(0x08), fileEntry(f, text("part")), endBlock()});
    };
    for (uint32_t k = 1; k <= count; ++k) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%03u", k);
        writeBytes(w.root + "/arch" + ext, volume(k));
    }
    return volume(0);
}

}  // namespace

const char* escapeTag() {
    return "zbxESCAPE";
}

std::vector<Case> hostileCases() {
    std::vector<Case> cases;
    // Traversal and root names of every kind: cleaned into the target folder.
    const std::string t = escapeTag();
    cases.push_back(nameCase("dotdot_backslash", "..\\..\\" + tagged("1.txt"), {tagged("1.txt")}));
    cases.push_back(nameCase("dotdot_slash", "../../" + tagged("2.txt"), {tagged("2.txt")}));
    cases.push_back(nameCase("dotdot_mixed", "..\\/..//.\\" + tagged("3.txt")));
    cases.push_back(nameCase("dotdot_deep", "a\\b\\..\\..\\..\\..\\" + tagged("4.txt")));
    cases.push_back(nameCase("dotdot_dots", "...\\....\\.....\\" + tagged("5.txt")));
    cases.push_back(nameCase("dotdot_hidden_dot", ".\\..\\.\\..\\" + tagged("6.txt")));
    cases.push_back(nameCase("root_backslash", "\\" + tagged("7.txt"), {tagged("7.txt")}));
    cases.push_back(nameCase("root_slash", "/" + tagged("8.txt"), {tagged("8.txt")}));
    cases.push_back(nameCase("drive_backslash", "C:\\" + tagged("9.txt"), {tagged("9.txt")}));
    cases.push_back(nameCase("drive_slash", "C:/" + tagged("10.txt")));
    cases.push_back(nameCase("drive_relative", "C:" + tagged("11.txt")));
    cases.push_back(nameCase("unc_backslash", "\\\\server\\share\\" + tagged("12.txt")));
    cases.push_back(nameCase("unc_slash", "//server/share/" + tagged("13.txt")));
    cases.push_back(nameCase("unc_device", "\\\\?\\C:\\" + tagged("14.txt")));
    cases.push_back(nameCase("control_characters", "ctl\x01\x1f\t\n" + tagged("15.txt")));
    cases.push_back(nameCase("control_then_dotdot", "\x01..\\..\\" + tagged("16.txt")));
    cases.push_back(nameCase("dotdot_split_by_control", ".\x01.\\.\x02.\\" + tagged("17.txt")));
    cases.push_back(nameCase("only_dots", ".."));
    cases.push_back(nameCase("long_dotdot_run", [] {
        std::string s;
        while (s.size() < 300) s += "..\\";
        return s + escapeTag() + "18.txt";
    }()));
    {
        // The work folder's own absolute path as a stored name.
        Case c;
        c.name = "absolute_work_path";
        c.outcome = Outcome::kContained;
        c.build = [](const Work& w) {
            std::string name = w.outside() + "/" + tagged("19.txt");
            std::replace(name.begin(), name.end(), '/', '\\');
            return storedArchive(name);
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "folder_entry_dotdot";
        c.outcome = Outcome::kContained;
        c.build = [](const Work&) {
            return join({mainHeader(), folderEntry("..\\..\\" + tagged("dir20")),
                         folderEntry("\\\\srv\\sh\\" + tagged("dir21")), endBlock()});
        };
        cases.push_back(c);
    }
    {
        // A link inside the target folder that points outside it.
        Case c;
        c.name = "link_in_target";
        c.outcome = Outcome::kContained;
        c.stub = false;  // the stub's folder is fresh: no link can be there
        c.build = [](const Work& w) {
            fs::create_directories(w.out());
            fs::create_directory_symlink(w.outside(), w.out() + "/link");
            return storedArchive("link\\" + tagged("22.txt"));
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "name_equal_to_archive";
        c.archiveFile = "out/self.zbx";
        c.errors = {kErrTargetIsArchive};
        c.testFails = false;  // testing writes nothing, so it may read the archive
        c.stub = false;       // the stub extracts into a fresh folder of its own
        c.build = [](const Work&) { return storedArchive("self.zbx", noise(100, 1)); };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "name_equal_to_archive_by_case";
        c.archiveFile = "out/Self.zbx";
        c.stub = false;
        c.build = [](const Work&) { return storedArchive("SELF.ZBX", noise(100, 1)); };
        c.outcome = Outcome::kContained;
        cases.push_back(c);
    }

    // Declared sizes far beyond the data.
    cases.push_back(refused("stored_packed_4g",
                            [](const Work&) {
                                // The archive breaks off after a few bytes of the entry's data.
                                FileFields f;
                                f.name = "short.bin";
                                f.packedSize = 0xFFFFFFF0u;
                                f.unpackedSize = 0xFFFFFFF0u;
                                f.crcOfData = false;
                                f.crc = dataCrc(noise(4096, 3));
                                return join({mainHeader(), fileEntry(f, text("only a few bytes"))});
                            },
                            {kErrCrc}));
    cases.push_back(refused("stored_sizes_64bit", [](const Work&) {
        FileFields f;
        f.name = "short.bin";
        f.flags = 0x80;
        f.packedSize = uint64_t(1) << 50;
        f.unpackedSize = uint64_t(1) << 50;
        return join({mainHeader(), fileEntry(f, text("few")), endBlock()});
    }));
    for (uint32_t method = 1; method <= 7; ++method) {
        cases.push_back(
            refused("method" + std::to_string(method) + "_unpacked_1t", [method](const Work&) {
                return methodArchive(method, 0, noise(300, method), uint64_t(1) << 40);
            }));
    }
    // Packed sizes that reach past the end of the file (the archive breaks
    // off inside the entry), with a huge unpacked size.
    for (uint32_t method = 1; method <= 7; ++method) {
        cases.push_back(refused("method" + std::to_string(method) + "_packed_beyond_file",
                                [method](const Work&) {
                                    FileFields f;
                                    f.name = "cut.bin";
                                    f.method = method;
                                    f.flags = 0x80;
                                    f.packedSize = uint64_t(1) << 40;
                                    f.unpackedSize = uint64_t(1) << 40;
                                    f.crcOfData = false;
                                    return join({mainHeader(), fileEntry(f, noise(700, method))});
                                }));
    }
    // Windows of 1 GiB (selector 15) and a 1023 MiB model.
    for (uint32_t method : {1u, 4u, 7u}) {
        cases.push_back(
            refused("method" + std::to_string(method) + "_window_1g", [method](const Work&) {
                return methodArchive(method, 15, noise(2000, method), 50000);
            }));
    }
    // The same window claim on an entry that needs 32 KiB of it: extracts.
    for (uint32_t method : {1u, 4u, 7u}) {
        Case c;
        c.name = "method" + std::to_string(method) + "_window_1g_small_entry";
        c.outcome = Outcome::kContained;
        c.inside = {"small.bin"};
        c.build = [method](const Work&) { return smallEntryLargeWindow(method); };
        cases.push_back(c);
    }
    cases.push_back(refused("method6_model_1023m", [](const Work&) {
        return methodArchive(6, 0, method6Stream(1023), 5000);
    }));
    cases.push_back(refused("method5_endless_unary", [](const Work&) { return endlessUnary(); }));

    // Headers of size 0 to 6, and headers too short for their type.
    for (uint32_t size = 0; size <= 6; ++size) {
        cases.push_back(refused("block_size_" + std::to_string(size),
                                [size](const Work&) {
                                    return join({mainHeader(), shortBlock('D', size)});
                                },
                                {kErrDamaged, kErrOpenFailed}));
        cases.push_back(refused("main_header_size_" + std::to_string(size),
                                [size](const Work&) {
                                    Bytes m = mainHeader();
                                    put16(m, 5, size);
                                    if (size >= 3) put16(m, 0, headerCrc(m.data(), size));
                                    FileFields f;
                                    f.name = "x.txt";
                                    return join({m, fileEntry(f, text("data")), endBlock()});
                                },
                                {kErrNoArchive, kErrDamaged}));
        cases.back().stub = false;  // no installer can be built around it
    }
    for (uint32_t size : {7u, 8u, 20u, 33u, 34u}) {
        for (uint8_t type : {uint8_t('D'), uint8_t('V'), uint8_t('X'), uint8_t('I')}) {
            Case c;
            c.name = std::string("short_") + char(type) + "_size_" + std::to_string(size);
            c.outcome = Outcome::kContained;
            c.build = [size, type](const Work&) {
                return join({mainHeader(), shortBlock(type, size), endBlock()});
            };
            cases.push_back(c);
        }
    }

    // Comment sizes out of range (main and entry comments), and of another type.
    for (uint32_t size : {0u, 6u, 7u, 12u, 8193u, 65535u}) {
        cases.push_back(refused("main_comment_size_" + std::to_string(size),
                                [size](const Work&) { return commentArchive(size); }));
        cases.push_back(refused("entry_comment_size_" + std::to_string(size),
                                [size](const Work&) { return commentArchive(size, 'C', true); }));
    }
    cases.push_back(
        refused("main_comment_wrong_type", [](const Work&) { return commentArchive(40, 'D'); }));
    // Damaged, not missing: the main comment's own error, not "no archive".
    cases.push_back(refused("main_comment_damaged_is_28080",
                            [](const Work&) { return commentArchive(40, 'D'); }, {kErrDamaged}));

    // Volume chains that never end.
    cases.push_back(refused("volume_chain_never_last",
                            [](const Work& w) { return volumeChain(w, 40, false); },
                            {kErrCancelled, kErrVolumeMissing}));
    cases.push_back(refused("volume_chain_entry_never_ends",
                            [](const Work& w) { return volumeChain(w, 40, true); },
                            {kErrCancelled, kErrVolumeMissing, kErrCrc}));

    // Signature blocks of every wrong size (the size field, and the block cut short).
    for (uint32_t size : {0u, 1u, 6u, 7u, 8u, 13u, 391u, 392u, 519u, 521u, 1040u, 65535u}) {
        cases.push_back(refused("signature_size_field_" + std::to_string(size),
                                [size](const Work&) { return signatureArchive(size, 520); }));
    }
    {
        // Marked as signed, but the block is gone: read as an unsigned archive
        // (removing the mark as well would give the same).
        Case c;
        c.name = "signature_missing";
        c.outcome = Outcome::kContained;
        c.build = [](const Work&) { return signatureArchive(520, 0); };
        cases.push_back(c);
    }
    for (size_t present :
         {size_t(3), size_t(7), size_t(8), size_t(100), size_t(391), size_t(519)}) {
        cases.push_back(refused("signature_cut_to_" + std::to_string(present),
                                [present](const Work&) { return signatureArchive(520, present); }));
    }
    addIntegrityCases(cases);
    for (Case& c : nameLossCases()) cases.push_back(std::move(c));
    for (Case& c : cutInHalfCases()) cases.push_back(std::move(c));
    for (Case& c : signedDigestCases()) cases.push_back(std::move(c));
    return cases;
}

std::vector<std::string> treeOf(const std::string& root, const std::string& skip) {
    std::vector<std::string> names;
    std::error_code e;
    for (auto it = fs::recursive_directory_iterator(root, e); !e && it != fs::end(it);
         it.increment(e)) {
        std::string rel = fs::relative(it->path(), root, e).generic_string();
        if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> plantedFiles(const std::string& root) {
    std::vector<std::string> found;
    std::error_code e;
    for (auto it = fs::recursive_directory_iterator(root, e); !e && it != fs::end(it);
         it.increment(e)) {
        if (it->path().filename().string().find(escapeTag()) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

void writeBytes(const std::string& native, const Bytes& data) {
    fs::create_directories(fs::path(native).parent_path());
    std::ofstream f(native, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes readBytes(const std::string& native) {
    std::ifstream f(native, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace zbx::hostile
