// The signature check over whole files: blocks built here with OpenSSL's
// private operations, checked by verifyArchiveSignature.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/signature_check.h"
#include "tests/crypto/openssl_oracle.h"

namespace zbx {
namespace {

using test::Bytes;

// Writes files of random prefix bytes followed by a signature block and checks what
// verifyArchiveSignature makes of them. makeBlock signs the prefix according to a BlockRecipe,
// writeFile puts prefix and block on disk, and verify runs the check with the block offset set to
// the prefix length. The signer's key is itself signed by a root key from a fixture, which verify
// passes in, so the tests hold both private keys. CountingLink stands for the engine: it keeps the
// error code, counts progress reports and can ask for a stop. Tests change one thing in the
// recipe, the finished block, the prefix or the file, and compare the error code.
class CountingLink final : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override {
        ++reports;
        // Zero means that no stop is requested. Otherwise the report numbered stopAfter sets the
        // error and returns 0, which tells the caller to give up.
        if (stopAfter && reports >= stopAfter) {
            error_ = kErrCancelled;
            return 0;
        }
        return 1;
    }
    bool noWrite() const override { return true; }
    FileHandle outputFile() const override { return kInvalidFile; }

    EngineError error_ = 0;
    int reports = 0;
    int stopAfter = 0;
};

// The low 16 bits of a bitwise CRC-32 that starts from all ones and is not inverted at the end.
// The mask 0 - (crc & 1) is all ones when the low bit is set, so the polynomial is applied just
// then.
uint16_t headerCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return uint16_t(crc);
}

// A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day in the low
// five bits: 26, 1, 1. A DOS time holds the hour from bit 11.
constexpr uint16_t kDosDate2006 = (26 << 9) | (1 << 5) | 1;  // 1 January 2006
constexpr uint16_t kDosNoon = 12 << 11;

// Describes one block to build. The defaults give a valid block, so a test sets only the field it
// is about. The algorithm number and the digest name are independent, and a test that changes one
// has to keep the other in step: 0 goes with SHA512, 1 with SHA256, 2 with MD5.
struct BlockRecipe {
    uint16_t algorithm = 0;         // field value
    const char* digest = "SHA512";  // what the signature record holds
    std::string signerName = "Test Signer Ltd";
    bool terminateName = true;
    // 64 bytes of digest field plus two each for time and date.
    size_t recordSize = 68;
    // Fills the rest of the 64-byte field after a shorter digest with random bytes instead of
    // zeros.
    bool randomDigestTail = false;
    Bytes signerRecordOverride;  // used when not empty (<= 351 bytes)
};

class SignatureCheck : public ::testing::Test {
  protected:
    // The keys are made once and shared by the suite's tests, which only read them. The signer key
    // is new in each run, so the encrypted bytes of a block differ between runs.
    static void SetUpTestSuite() {
        root_ = new test::TestKey(test::loadFixtureKey("root.key"));
        signer_ = new test::TestKey(test::opensslNewKey());
    }
    static void TearDownTestSuite() {
        delete root_;
        delete signer_;
    }

    void SetUp() override {
        // The test's name is part of the path, so tests of this suite that run at the same time do
        // not overwrite each other's file.
        path_ = std::string(ZOBRIX_BINARY_DIR) + "/signature_test_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        prefix_ = test::randomBytes(200000, 77);
        buffer_.assign(65536, 0);
        memset(&result_, 0, sizeof result_);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Splits a record into pieces of 117 bytes, the most that fits with padding, and encrypts each
    // to 128 bytes. A record of 351 bytes gives 3 * 128 = 384; the last piece may be shorter.
    static Bytes pieces(const test::TestKey& key, const Bytes& record) {
        Bytes out;
        for (size_t at = 0; at < record.size(); at += 117) {
            Bytes piece(record.begin() + long(at),
                        record.begin() + long(std::min(record.size(), at + 117)));
            Bytes encrypted = test::privateEncrypt(key, piece);
            out.insert(out.end(), encrypted.begin(), encrypted.end());
        }
        return out;
    }

    // Lays out 520 bytes: check field at 0, type at 2, algorithm at 3, size at 5, format at 7,
    // signer part at 8 and signature part at 392. Multi-byte fields are little-endian. 8 + 384 +
    // 128 = 520.
    Bytes makeBlock(const Bytes& hashed, const BlockRecipe& r) {
        Bytes block(520, 0);
        block[2] = 'A';
        block[3] = uint8_t(r.algorithm);
        block[4] = uint8_t(r.algorithm >> 8);
        block[5] = 520 & 0xFF;
        block[6] = 520 >> 8;
        block[7] = 11;
        Bytes signerRecord = r.signerRecordOverride;
        if (signerRecord.empty()) {
            // The signer record is the 258-byte public key, the name and a zero byte. The default
            // name gives 258 + 15 + 1 = 274 bytes.
            signerRecord = signer_->publicKey;
            signerRecord.insert(signerRecord.end(), r.signerName.begin(), r.signerName.end());
            if (r.terminateName) signerRecord.push_back(0);
        }
        Bytes signerPart = pieces(*root_, signerRecord);
        // The layout needs exactly three pieces, so a signer record must have 235 to 351 bytes.
        EXPECT_EQ(signerPart.size(), 384u);
        std::copy(signerPart.begin(), signerPart.end(), block.begin() + 8);

        Bytes record = test::opensslDigest(r.digest, hashed);
        // The digest is filled up to 64 bytes whatever its kind: nothing after SHA512, 32 bytes
        // after SHA256, 48 after MD5. Time and date therefore always start at byte 64.
        Bytes tail = test::randomBytes(64 - record.size(), 5);
        if (!r.randomDigestTail) tail.assign(tail.size(), 0);
        record.insert(record.end(), tail.begin(), tail.end());
        record.push_back(uint8_t(kDosNoon));
        record.push_back(uint8_t(kDosNoon >> 8));
        record.push_back(uint8_t(kDosDate2006));
        record.push_back(uint8_t(kDosDate2006 >> 8));
        // Cuts the record or extends it with 0x33 when a test asks for a size other than 68.
        record.resize(r.recordSize, 0x33);
        Bytes signaturePart = test::privateEncrypt(*signer_, record);
        std::copy(signaturePart.begin(), signaturePart.end(), block.begin() + 392);
        // The check field covers the 518 bytes after itself, so it must be computed last.
        uint16_t crc = headerCrc(block.data() + 2, 518);
        block[0] = uint8_t(crc);
        block[1] = uint8_t(crc >> 8);
        return block;
    }

    // With encrypted headers the block is stored as a length and Blowfish
    // ciphertext of `stored` bytes.
    static Bytes encryptBlock(const Bytes& block, const std::string& password, size_t stored) {
        Bytes plain = block;
        // Cuts the block or pads it with zeros. Blowfish works on 8-byte units, so the sizes used
        // here are multiples of 8. The two length bytes in front stay unencrypted.
        plain.resize(stored, 0);
        BlowfishContext context;
        blowfishKeyFromPassword(&context, password.data(), uint32_t(password.size()));
        blowfishEncrypt(plain.data(), uint32_t(plain.size()), &context);
        Bytes out = {uint8_t(stored), uint8_t(stored >> 8)};
        out.insert(out.end(), plain.begin(), plain.end());
        return out;
    }

    // The stream closes when the function returns, so the data is in the file before verify opens
    // it.
    void writeFile(const Bytes& block, const Bytes& after = {}) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(prefix_.data()), long(prefix_.size()));
        out.write(reinterpret_cast<const char*>(block.data()), long(block.size()));
        out.write(reinterpret_cast<const char*>(after.data()), long(after.size()));
    }

    // Runs the check with the fixture's state. Only the error code is reset here; a test that
    // calls it repeatedly and looks at the result or the report count has to clear those itself.
    int verify(uint32_t* digestSetting = nullptr, uint32_t headersEncrypted = 0,
               const char* password = nullptr) {
        SignatureCheckLink link;
        link.engine = &engine_;
        link.state = &state_;
        link.callbacks = &callbacks_;
        link.headersEncrypted = headersEncrypted;
        link.archivePassword = password;
        link.signatureDigest = digestSetting ? digestSetting : &digestSetting_;
        link.rootKey = root_->publicKey.data();
        engine_.error_ = 0;
        return verifyArchiveSignature(link, path_.c_str(), prefix_.size(), buffer_.data(),
                                      &result_);
    }

    static test::TestKey* root_;
    static test::TestKey* signer_;
    std::string path_;
    Bytes prefix_;
    Bytes buffer_;
    SignatureResult result_;
    CountingLink engine_;
    EntryDecodeState state_ = {};
    HostCallbacks callbacks_ = {};
    uint32_t digestSetting_ = 0;
};

test::TestKey* SignatureCheck::root_ = nullptr;
test::TestKey* SignatureCheck::signer_ = nullptr;

// The block stores local time without a zone, so the expected value depends on the machine and is
// computed with mktime. 11644473600 is the number of seconds from 1601 to 1970, and a FILETIME
// counts units of 100 ns.
uint64_t localNoon2006AsUtcFileTime() {
    struct tm local = {};
    local.tm_year = 106;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    return (uint64_t(seconds) + 11644473600ull) * 10000000ull;
}

TEST_F(SignatureCheck, EachDigestVerifiesAndReportsSignerAndTime) {
    struct Case {
        uint16_t field;
        const char* digest;
        uint32_t setting;
    };
    // The setting numbers run opposite to the field: field 0 must leave 2 in the setting, and
    // field 2 must leave 0.
    const Case cases[] = {{0, "SHA512", 2}, {1, "SHA256", 1}, {2, "MD5", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        BlockRecipe recipe;
        recipe.algorithm = c.field;
        recipe.digest = c.digest;
        // Three bytes after the block must not disturb the check.
        writeFile(makeBlock(prefix_, recipe), {0x11, 0x22, 0x33});
        memset(&result_, 0, sizeof result_);
        state_ = {};
        engine_.reports = 0;
        // 7 is none of the expected settings, so a match proves that the check wrote the value.
        uint32_t setting = 7;
        ASSERT_EQ(verify(&setting), 1) << engine_.error_;
        EXPECT_EQ(engine_.error_, 0u);
        EXPECT_EQ(setting, c.setting);
        EXPECT_EQ(result_.valid, 1u);
        EXPECT_STREQ(result_.signer, "Test Signer Ltd");
        EXPECT_EQ(result_.signingTime, localNoon2006AsUtcFileTime());
        EXPECT_EQ(state_.progressTotal, prefix_.size());
        // Three full reads cover 196,608 bytes and a fourth the remaining 3,392, with one report
        // each.
        EXPECT_EQ(engine_.reports, 4);  // 200,000 bytes in reads of at most 65,536
    }
}

TEST_F(SignatureCheck, EventSixCarriesTheBlockOffset) {
    static uint64_t seen;
    static uint32_t code;
    // The callback is a lambda without captures, as it has to become a plain function pointer, and
    // so it hands its values over in statics. They are cleared because statics outlive one run of
    // the test.
    seen = 0;
    code = 0;
    callbacks_.slot[kSlotEvent].routine =
        reinterpret_cast<void*>(+[](uint32_t, uint32_t low, uint32_t high, uint32_t event) {
            seen = uint64_t(high) << 32 | low;
            code = event;
        });
    writeFile(makeBlock(prefix_, BlockRecipe()));
    ASSERT_EQ(verify(), 1);
    EXPECT_EQ(code, uint32_t(kEventSignatureCheck));
    EXPECT_EQ(seen, prefix_.size());
}

TEST_F(SignatureCheck, UnknownAlgorithmUsesThePreviousChoice) {
    struct Case {
        const char* name;
        uint32_t previous;
        const char* digest;
    };
    const Case cases[] = {
        {"none before: MD5", 0, "MD5"},
        {"SHA-256 before", 1, "SHA256"},
        {"SHA-512 before", 2, "SHA512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRecipe recipe;
        // 5 is no known algorithm. The digest then follows the setting passed in, and the setting
        // must stay as it was.
        recipe.algorithm = 5;
        recipe.digest = c.digest;
        writeFile(makeBlock(prefix_, recipe));
        uint32_t setting = c.previous;
        EXPECT_EQ(verify(&setting), 1) << engine_.error_;
        EXPECT_EQ(setting, c.previous);
    }
}

TEST_F(SignatureCheck, Sha256DigestFollowedByArbitraryBytesIsAccepted) {
    BlockRecipe recipe;
    recipe.algorithm = 1;
    recipe.digest = "SHA256";
    // Only the 32 bytes of the SHA-256 digest are compared; the other 32 bytes of the field have
    // no say.
    recipe.randomDigestTail = true;
    writeFile(makeBlock(prefix_, recipe));
    EXPECT_EQ(verify(), 1) << engine_.error_;
}

TEST_F(SignatureCheck, AnyTamperedByteBeforeTheBlockIsAMismatch) {
    Bytes block = makeBlock(prefix_, BlockRecipe());
    std::mt19937 generator(3);
    // The first and last byte and both sides of the 65,536-byte read boundary are tried, plus five
    // random places. The block still holds the digest of the original prefix.
    std::vector<size_t> positions = {0, 1, 65535, 65536, prefix_.size() - 1};
    for (int i = 0; i < 5; ++i) positions.push_back(generator() % prefix_.size());
    Bytes original = prefix_;
    for (size_t at : positions) {
        SCOPED_TRACE(at);
        prefix_ = original;
        prefix_[at] ^= 0x01;
        writeFile(block);
        SignatureResult before = result_;
        EXPECT_EQ(verify(), 0);
        EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureMismatch));
        EXPECT_EQ(memcmp(&before, &result_, sizeof before), 0) << "result left as it was";
    }
}

TEST_F(SignatureCheck, MalformedBlocks) {
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        bool fixCrc;
        EngineError error;
    };
    const Case cases[] = {
        {"check field", 0, 0x5A, false, kErrSignatureMismatch},
        {"type", 2, 'B', true, kErrSignatureMalformed},
        {"size", 5, 0x09, true, kErrSignatureMalformed},
        {"format", 7, 12, true, kErrSignatureMalformed},
        {"signer part", 100, 0x00, true, kErrSignatureUndecodable2},
        {"signature part", 450, 0x00, true, kErrSignatureUndecodable2},
        {"signer part above the modulus", 8, 0xFF, true, kErrSignatureUndecodable2},
    };
    Bytes good = makeBlock(prefix_, BlockRecipe());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = good;
        // The encrypted bytes vary between runs and may already equal the chosen value; then
        // another value is used, so the byte changes in any case.
        block[c.at] = block[c.at] == c.value ? uint8_t(c.value ^ 0x55) : c.value;
        // A fresh check value lets the damage get past the check field, so the later check under
        // test is the one that reports. The first case leaves it out on purpose.
        if (c.fixCrc) {
            uint16_t crc = headerCrc(block.data() + 2, 518);
            block[0] = uint8_t(crc);
            block[1] = uint8_t(crc >> 8);
        }
        writeFile(block);
        EXPECT_EQ(verify(), 0);
        EXPECT_EQ(engine_.error_, c.error);
        EXPECT_EQ(result_.valid, 0u);
    }
}

TEST_F(SignatureCheck, MalformedRecords) {
    struct Case {
        const char* name;
        BlockRecipe recipe;
    };
    std::vector<Case> cases(4);
    cases[0].name = "signature record of 67 bytes";
    cases[0].recipe.recordSize = 67;
    cases[1].name = "signature record of 69 bytes";
    cases[1].recipe.recordSize = 69;
    cases[2].name = "signer name without terminator";
    cases[2].recipe.terminateName = false;
    // 258 + 93 = 351 bytes leave no room for the zero byte.
    cases[2].recipe.signerName = std::string(93, 'n');  // fills all 351 bytes
    cases[3].name = "signer record shorter than 259 bytes";
    // The key alone is 258 bytes, one short of a key with an empty, terminated name. It still
    // makes three pieces, so the block layout holds.
    cases[3].recipe.signerRecordOverride =
        Bytes(signer_->publicKey.begin(), signer_->publicKey.end());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(makeBlock(prefix_, c.recipe));
        EXPECT_EQ(verify(), 0);
        EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureMalformed));
    }
}

TEST_F(SignatureCheck, LongestSignerNameIsKept) {
    BlockRecipe recipe;
    // 258 + 92 + 1 = 351, so the name and its terminator just fit the three pieces.
    recipe.signerName = std::string(92, 'L');
    writeFile(makeBlock(prefix_, recipe));
    ASSERT_EQ(verify(), 1) << engine_.error_;
    EXPECT_EQ(std::string(result_.signer), recipe.signerName);
}

TEST_F(SignatureCheck, WrongSignerOrRootKey) {
    // A signature part made with another key than the one in the signer record.
    BlockRecipe recipe;
    Bytes block = makeBlock(prefix_, recipe);
    test::TestKey other = test::opensslNewKey();
    Bytes record(68, 0);
    Bytes forged = test::privateEncrypt(other, record);
    // The signer record stays genuine, but its public key can't open a piece made with another
    // private key. The padding check fails before any digest is compared, hence the undecodable
    // error and not a mismatch.
    std::copy(forged.begin(), forged.end(), block.begin() + 392);
    uint16_t crc = headerCrc(block.data() + 2, 518);
    block[0] = uint8_t(crc);
    block[1] = uint8_t(crc >> 8);
    writeFile(block);
    EXPECT_EQ(verify(), 0);
    EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureUndecodable2));
}

TEST_F(SignatureCheck, FileProblems) {
    Bytes block = makeBlock(prefix_, BlockRecipe());
    // Cut inside the block: cannot be read.
    writeFile(Bytes(block.begin(), block.begin() + 300));
    EXPECT_EQ(verify(), 0);
    // A block of 300 bytes out of 520 reports a mismatch, whereas a missing file has an error code
    // of its own.
    EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureMismatch));
    // No file at all.
    std::remove(path_.c_str());
    EXPECT_EQ(verify(), 0);
    EXPECT_EQ(engine_.error_, uint32_t(kErrOpenFailed));
}

TEST_F(SignatureCheck, HostStopDuringHashing) {
    writeFile(makeBlock(prefix_, BlockRecipe()));
    // The whole prefix would take four reports. After the second returns 0 there must be no third,
    // and the link's own error code must survive.
    engine_.stopAfter = 2;
    EXPECT_EQ(verify(), 0);
    EXPECT_EQ(engine_.error_, uint32_t(kErrCancelled));
    EXPECT_EQ(engine_.reports, 2);
}

TEST_F(SignatureCheck, EncryptedHeaders) {
    struct Case {
        const char* name;
        size_t stored;
        const char* writePassword;
        const char* readPassword;
        int ok;
        EngineError error;
    };
    // Lengths from 520 to 4096 are accepted, and bytes beyond the block are ignored. A wrong
    // password yields garbage whose check field does not match, so it looks the same as a damaged
    // block; a bad length is reported as malformed.
    const Case cases[] = {
        {"right password", 520, "header pw", "header pw", 1, 0},
        {"padded to 528 bytes", 528, "header pw", "header pw", 1, 0},
        {"wrong password", 520, "header pw", "other", 0, kErrSignatureMismatch},
        {"empty password", 520, "header pw", "", 0, kErrSignatureMismatch},
        {"no password", 520, "header pw", nullptr, 0, kErrSignatureMismatch},
        {"length below 520", 512, "header pw", "header pw", 0, kErrSignatureMalformed},
        {"length above 4096", 4104, "header pw", "header pw", 0, kErrSignatureMalformed},
        {"longest length", 4096, "header pw", "header pw", 1, 0},
    };
    Bytes block = makeBlock(prefix_, BlockRecipe());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(encryptBlock(block, c.writePassword, c.stored));
        EXPECT_EQ(verify(nullptr, 1, c.readPassword), c.ok);
        EXPECT_EQ(engine_.error_, c.error);
    }
    // The length bytes alone.
    writeFile({0x08, 0x02});
    // 0x08, 0x02 is the length 520, which is valid, so the failure comes from the ciphertext that
    // does not follow.
    EXPECT_EQ(verify(nullptr, 1, "header pw"), 0);
    EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureMismatch));
}

TEST_F(SignatureCheck, HashingStopsAtAShortFile) {
    // The block offset lies beyond the file's end: hashing ends early and
    // the block cannot be read.
    writeFile({});
    // writeFile still writes the prefix, so the file is 200,000 bytes long and has nothing where
    // the block would start.
    EXPECT_EQ(verify(), 0);
    EXPECT_EQ(engine_.error_, uint32_t(kErrSignatureMismatch));
}

TEST(RootKey, BuiltInKeyIsA1024BitPublicKey) {
    const uint8_t* key = builtInRootKey();
    ASSERT_NE(key, nullptr);
    // The bit count is stored little-endian. The modulus follows with its highest byte at index 2
    // and its lowest at 129; it must be odd, as montgomerySetup refuses even numbers.
    EXPECT_EQ(key[0] | key[1] << 8, 1024);
    EXPECT_GE(key[2], 0x80);  // full-length modulus
    EXPECT_EQ(key[129] & 1, 1);
}

}  // namespace
}  // namespace zbx
