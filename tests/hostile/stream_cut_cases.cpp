#include "tests/hostile/stream_cut_cases.h"

#include <filesystem>
#include <memory>

#include "common/engine_types.h"
#include "decoders/lz_format.h"
#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "writer/crypto_signing.h"
#include "writer/encoder.h"
#include "writer/lz_block_writer.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMainSigned = 0x2000;

// Text that compresses about three to one: numbered lines of words from a
// small vocabulary, so every method has matches and literals to code.
Bytes compressibleText(size_t size, uint32_t seed) {
    static const char* words[] = {"alpha", "beta",  "gamma", "delta", "omega", "kappa",
                                  "sigma", "theta", "iota",  "zeta",  "rho",   "tau"};
    Bytes out;
    uint32_t line = 0;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        std::string s = std::to_string(line++) + ": " + words[(seed >> 16) % 12] + " " +
                        std::to_string((seed >> 8) & 0xFFFF) + " " + words[(seed >> 4) % 12] + "\n";
        out.insert(out.end(), s.begin(), s.end());
    }
    out.resize(size);
    return out;
}

// A mono 16-bit WAV of a slowly varying tone with noise (method 5's input).
Bytes waveFile(uint32_t frames) {
    Bytes wav = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    put32(wav, 4, frames * 2 + 36);
    put32(wav, 40, frames * 2);
    uint32_t seed = 7;
    int32_t value = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1103515245u + 12345u;
        value += int32_t((seed >> 16) % 401) - 200;
        if (value > 20000 || value < -20000) value /= 2;
        wav.push_back(uint8_t(value));
        wav.push_back(uint8_t(value >> 8));
    }
    return wav;
}

struct CutRow {
    const char* name;
    uint32_t method;
    FilterChoice filter;
};

// The entry as the writer codes it, its packed data cut to the first half.
Bytes cutInHalf(const CutRow& row, const Bytes& data) {
    Bytes packed = data;
    FileFields f;
    f.name = "half.bin";
    f.method = row.method;
    f.crcOfData = false;
    f.crc = dataCrc(data);
    f.unpackedSize = data.size();
    if (row.method != 0) {
        EncoderSettings s;
        s.method = row.method;
        s.filter = row.filter;
        std::string error;
        EncodedEntry e;
        auto encoder = makeEncoder(s, error);
        if (!encoder || !encoder->encode(data.data(), data.size(), "half.bin", false, e, error))
            return {};
        // A filter asked for but not applied would test nothing new.
        if ((row.filter == FilterChoice::kNone) == e.hasFilterHeader) return {};
        packed = e.packed;
        f.method = e.method;
        f.flags = e.windowSelector << 8;
        f.filterHeader = e.hasFilterHeader ? 1 : 0;
        if (e.hasStoredCrc) f.crc = e.storedCrc;
    }
    packed.resize(packed.size() / 2);
    return join({mainHeader(), fileEntry(f, packed), endBlock()});
}

// Methods 1 to 4: one LZ block of literals whose symbol count is 0 (it lasts
// to the entry's end), as a writer may code it. Cut in half, nothing in the
// stream itself ends the block: only the end of the input can stop it.
Bytes oneBlockCutInHalf(uint32_t method, const Bytes& data) {
    std::vector<LzOp> ops(data.size());
    for (size_t i = 0; i < data.size(); ++i) ops[i] = {LzOpKind::kLiteral, data[i], 0, 1, 0};
    BitWriter bits;
    LzBlockOptions options;
    options.countZero = true;
    writeLzBlock(bits, ops.data(), ops.size(), distanceClassFor(32768), options, nullptr);
    bits.putBits(0, 32);  // the decoder's look-ahead past the last symbol
    Bytes packed = bits.finish();
    packed.resize(packed.size() / 2);
    FileFields f;
    f.name = "half.bin";
    f.method = method;
    f.crcOfData = false;
    f.crc = dataCrc(data);
    f.unpackedSize = data.size();
    return join({mainHeader(), fileEntry(f, packed), endBlock()});
}

std::string systemForm(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

struct Signer {
    RsaKeyPair key;
    std::array<uint8_t, 384> certificate{};
    bool ready = false;
};

// A signer certified by the root whose private half is the test fixture
// (the built-in root key of this build).
const Signer& testSigner() {
    static Signer* signer = [] {
        auto* s = new Signer;
        RsaKeyPair root;
        std::string error;
        s->ready =
            loadPrivateKey(std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key", root,
                           error) &&
            generateKeyPair(s->key, error) &&
            makeCertificate(root, s->key.publicKey, "Hostile Test Signer", s->certificate, error);
        return s;
    }();
    return *signer;
}

// A stored archive signed over its digest, with `flipByte` (if >= 0) of the
// signed digest changed.
Bytes signedArchive(const Work& w, int flipByte) {
    const Signer& signer = testSigner();
    if (!signer.ready) return {};
    WriterOptions options;
    options.encoder.method = 0;
    options.markSigned = true;
    ArchiveWriter writer(options);
    writer.addMemory("signed.txt", Bytes{'s', 'i', 'g', 'n', 'e', 'd'}, 0x20, 0x348B2A81);
    std::string path = w.root + "/signing.zbx", error;
    if (!writer.write(systemForm(path), error)) return {};
    SignatureBlockMaker maker = [&signer, flipByte](const std::string& file, uint64_t offset,
                                                    std::vector<uint8_t>& block,
                                                    std::string& error) {
        std::vector<uint8_t> digest;
        if (!digestFilePrefix(file, offset, SignatureDigest::kSha512, digest, error)) return false;
        if (flipByte >= 0) digest[size_t(flipByte) % digest.size()] ^= 0x01;
        return makeSignatureBlock(signer.key, signer.certificate, SignatureDigest::kSha512, digest,
                                  0x5A21, 0x6000, block, error);
    };
    if (!signArchiveFile(systemForm(path), maker, WriterCrypto{}, error)) return {};
    Bytes out = readBytes(path);
    fs::remove(path);
    return out;
}

}  // namespace

std::vector<CutStream> cutStreams() {
    static const CutRow rows[] = {
        {"stored", 0, FilterChoice::kNone},         {"method1", 1, FilterChoice::kNone},
        {"method1_delta", 1, FilterChoice::kDelta}, {"method2", 2, FilterChoice::kNone},
        {"method2_x86", 2, FilterChoice::kX86},     {"method3", 3, FilterChoice::kNone},
        {"method3_image", 3, FilterChoice::kImage}, {"method4", 4, FilterChoice::kNone},
        {"method4_delta", 4, FilterChoice::kDelta}, {"method4_x86", 4, FilterChoice::kX86},
        {"method5", 5, FilterChoice::kNone},        {"method6", 6, FilterChoice::kNone},
        {"method6_delta", 6, FilterChoice::kDelta}, {"method7", 7, FilterChoice::kNone},
        {"method7_delta", 7, FilterChoice::kDelta}, {"method7_x86", 7, FilterChoice::kX86},
    };
    std::vector<CutStream> out;
    for (const CutRow& row : rows) out.push_back({row.name, row.method, int(row.filter), false});
    for (uint32_t method : {1u, 4u})
        out.push_back({"method" + std::to_string(method) + "_one_block", method, 0, true});
    return out;
}

void buildCutStream(const CutStream& s, Bytes& archive, Bytes& original) {
    if (s.oneBlock) {
        original = compressibleText(600000, 10 + s.method);
        archive = oneBlockCutInHalf(s.method, original);
        return;
    }
    original = s.method == 5 ? waveFile(300000) : compressibleText(600000, s.method);
    archive = cutInHalf({s.name.c_str(), s.method, FilterChoice(s.filter)}, original);
}

std::vector<Case> cutInHalfCases() {
    std::vector<Case> cases;
    for (const CutStream& s : cutStreams()) {
        Case c;
        c.name = "cut_in_half_" + s.name;
        c.build = [s](const Work&) {
            Bytes archive, original;
            buildCutStream(s, archive, original);
            return archive;
        };
        c.errors = {kErrCrc, kErrDamaged};
        cases.push_back(c);
    }
    return cases;
}

std::vector<Case> signedDigestCases() {
    std::vector<Case> cases;
    Case good;
    good.name = "signed_digest_intact";
    good.outcome = Outcome::kContained;
    good.inside = {"signed.txt"};
    // An installer's signature covers its program too: these are for the tool.
    good.stub = false;
    good.build = [](const Work& w) { return signedArchive(w, -1); };
    cases.push_back(good);
    for (int flip : {63, 0}) {
        Case c;
        c.name = flip ? "signed_digest_last_byte_differs" : "signed_digest_first_byte_differs";
        c.errors = {kErrSignatureMismatch};
        c.stub = false;
        c.build = [flip](const Work& w) { return signedArchive(w, flip); };
        cases.push_back(c);
    }
    return cases;
}

}  // namespace zbx::hostile
