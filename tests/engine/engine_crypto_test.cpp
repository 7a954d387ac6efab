// The engine reading what the writer's encryption and signing hooks make:
// keys, retries on wrong passwords, and the signature check of a pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes_encrypt.h"
#include "crypto/md5.h"
#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"
#include "writer/crypto_writer.h"

namespace zbx::test {
namespace {

// Archive password answers, in order (the Recorder answers file passwords).
std::vector<std::string> archiveAnswers;
// Also counts the call that finds no answer left, so a list of two wrong passwords followed by a
// refusal gives 3.
int archiveCalls = 0;

// Returns 1 with a password in out, or 0 to decline once the prepared answers are used up. An
// empty string in the list is still an answer and returns 1.
int onArchivePassword(uint32_t, const char*, char* out, const char*) {
    size_t i = size_t(archiveCalls++);
    if (i >= archiveAnswers.size()) return 0;
    strCopy(out, kPathSize, archiveAnswers[i].c_str());
    return 1;
}

// File passwords belong to each Recorder, but archive passwords are global. Building a second Host
// replaces the answers and the count of the first, so each Host is made right before the pass that
// uses it, and archiveCalls is read before the next one is built.
struct Host {
    Recorder recorder;
    HostCallbacks callbacks;
    explicit Host(std::vector<std::string> filePasswords = {},
                  std::vector<std::string> archivePasswords = {}) {
        recorder.passwords = std::move(filePasswords);
        archiveAnswers = std::move(archivePasswords);
        archiveCalls = 0;
        callbacks = recorder.callbacks();
        // Replaces just this slot; the other callbacks stay those of the Recorder. The slot holds
        // an untyped pointer, so the signature of the function has to match what the engine calls.
        callbacks.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(onArchivePassword);
    }
};

// What a listing leaves behind. If open fails, info stays zeroed and listed stays 0, so a test can
// check signatureValid even then.
struct Pass {
    EngineError error = 0;
    ArchiveInfo info{};
    uint32_t listed = 0;
};

// Callbacks and root key are set before open, because encrypted headers need the password as soon
// as they are read. Without a rootKey the engine keeps the root it already has.
Pass listArchive(const std::string& archive, Host& host, const ExtractOptions* options = nullptr,
                 const uint8_t* rootKey = nullptr) {
    ArchiveExtractor engine;
    engine.setCallbacks(&host.callbacks);
    if (rootKey) engine.setRootKey(rootKey);
    Pass pass;
    if ((pass.error = engine.open(archive.c_str())) != 0) {
        engine.close();
        return pass;
    }
    // A listing takes the extract options as well, since the switch to ignore a signature mismatch
    // is among them.
    if (options) engine.setOptions(kOptionsExtract, options);
    EntryList* masks = engine.newList(kListMasks);
    engine.addMask(masks, "*.*");
    EntryList* entries = engine.newList(kListEntries);
    engine.list(masks, nullptr, nullptr, entries, &pass.info);
    // The error and the count are read before the lists are freed and the engine is closed.
    pass.error = engine.lastError();
    pass.listed = entries->count;
    engine.freeList(entries);
    engine.freeList(masks);
    engine.close();
    return pass;
}

// Extracts everything below target and returns the engine's last error. If options are given they
// are used in place of those made from target, so they have to name the destination themselves.
EngineError extractWith(const std::string& archive, const std::string& target, Host& host,
                        const uint8_t* rootKey = nullptr, const ExtractOptions* options = nullptr) {
    ArchiveExtractor engine;
    engine.setCallbacks(&host.callbacks);
    if (rootKey) engine.setRootKey(rootKey);
    if (EngineError e = engine.open(archive.c_str())) {
        engine.close();
        return e;
    }
    ExtractOptions o = options ? *options : extractOptions(target);
    engine.setOptions(kOptionsExtract, &o);
    EntryList* masks = engine.newList(kListMasks);
    engine.addMask(masks, "*.*");
    engine.extract(masks, nullptr, nullptr);
    EngineError e = engine.lastError();
    engine.freeList(masks);
    engine.close();
    return e;
}

struct Contents {
    Bytes text = textBytes("The quick brown fox jumps over the lazy dog. ");
    Bytes big = randomBytes(70000, 4);
    Contents() {
        for (int i = 0; i < 10; ++i) text.insert(text.end(), text.begin(), text.begin() + 45);
    }
};

// Writes two entries, so that a test can see whether a password given for the first is kept for
// the second.
bool writeArchive(const std::string& path, WriterOptions options, const Contents& c,
                  std::string& error) {
    ArchiveWriter writer(options);
    writer.addMemory("docs\\text.txt", c.text);
    writer.addMemory("data\\big.bin", c.big);
    return writer.write(path, error);
}

// The name becomes part of the test's name through the function at the end of the instantiation,
// so it may hold only letters, digits and underscores.
struct EntryCase {
    const char* name;
    EntryEncryption kind;
    std::string password;
    uint32_t method;
};

class EncryptedEntries : public ::testing::TestWithParam<EntryCase> {};

// Extracts both entries and counts the questions, then lists the same archive and checks the kind
// reported in its summary: 2 for AES-128 and 4 for AES-256.
TEST_P(EncryptedEntries, ExtractWithThePassword) {
    const EntryCase& c = GetParam();
    TempDir dir;
    WriterOptions options;
    options.encoder.method = c.method;
    std::string error;
    ASSERT_TRUE(setWriterEncryption(options.crypto, c.kind, c.password, nullptr, error)) << error;
    Contents contents;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;

    // An empty answer is no password to keep: the host is asked for each
    // entry. Any other answer is kept for the later entries.
    const int asks = c.password.empty() ? 2 : 1;
    // The list holds exactly as many answers as questions are expected. One question more would be
    // declined, and the pass would not end with 0.
    Host host(std::vector<std::string>(size_t(asks), c.password));
    ASSERT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), host), 0u);
    EXPECT_EQ(readFile(dir.native("out/docs/text.txt")), contents.text);
    EXPECT_EQ(readFile(dir.native("out/data/big.bin")), contents.big);
    EXPECT_EQ(host.recorder.passwordCalls, asks);

    // A fresh Host, so that the questions of the listing do not add to the count checked above.
    Host summary({c.password});
    Pass pass = listArchive(dir.system("a.zbx"), summary);
    EXPECT_EQ(pass.error, 0u);
    EXPECT_EQ(pass.info.encryption, c.kind == EntryEncryption::kAes128 ? 2u : 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EncryptedEntries,
    ::testing::Values(EntryCase{"aes128", EntryEncryption::kAes128, "file password", 0},
                      EntryCase{"aes256", EntryEncryption::kAes256, "file password", 0},
                      EntryCase{"aes256_empty", EntryEncryption::kAes256, "", 0},
                      EntryCase{"aes128_empty", EntryEncryption::kAes128, "", 0},
                      EntryCase{"aes256_271", EntryEncryption::kAes256, std::string(271, 'p'), 0},
                      EntryCase{"aes128_lz", EntryEncryption::kAes128, "pw", 3},
                      EntryCase{"aes256_rangelz", EntryEncryption::kAes256, "pw", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The first entry takes both answers and the second reuses the right one, which makes two
// questions in all. The data is compressed, so anything left over from the attempt with the wrong
// key, in the cipher or in the input, would spoil the decoded text.
TEST(EncryptedEntryRetry, WrongThenRightPasswordDecodesFromTheFirstByte) {
    TempDir dir;
    WriterOptions options;
    options.encoder.method = 3;
    std::string error;
    ASSERT_TRUE(
        setWriterEncryption(options.crypto, EntryEncryption::kAes256, "right", nullptr, error));
    Contents contents;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;

    Host host({"wrong", "right"});
    ASSERT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), host), 0u);
    EXPECT_EQ(host.recorder.passwordCalls, 2);
    EXPECT_EQ(readFile(dir.native("out/docs/text.txt")), contents.text);
    EXPECT_EQ(readFile(dir.native("out/data/big.bin")), contents.big);
}

// The second question finds no answer left and is declined. It still counts as a call, and the
// pass ends as cancelled instead of reporting a wrong password.
TEST(EncryptedEntryRetry, DecliningAfterAWrongPasswordCancels) {
    TempDir dir;
    WriterOptions options;
    std::string error;
    ASSERT_TRUE(
        setWriterEncryption(options.crypto, EntryEncryption::kAes128, "right", nullptr, error));
    Contents contents;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;
    Host host({"wrong"});
    EXPECT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), host), uint32_t(kErrCancelled));
    EXPECT_EQ(host.recorder.passwordCalls, 2);
}

// An entry cipher that names both kinds in its header flags: the reader
// takes AES-128.
TEST(EncryptedEntryFlags, BothFlagsMeanAes128) {
    // A minimal entry cipher keyed with the 16-byte MD5 of the password, as the AES-128 entries
    // are read. It lets the test choose the header flags freely.
    class Aes128 final : public EntryCipher {
      public:
        explicit Aes128(const std::string& password) {
            uint8_t key[16];
            md5(password.data(), password.size(), key);
            aesEncryptKeySetup(&context_, key, 16);
        }
        void encrypt(uint8_t* data, size_t size) override {
            // Only whole 16-byte blocks are encrypted and the rest stays plain: of 37 bytes, the
            // first 32 are changed and the last 5 are not.
            aesEncrypt(data, uint32_t(size & ~size_t(15)), &context_);
        }

      private:
        AesEncryptContext context_;
    };
    TempDir dir;
    WriterOptions options;
    options.crypto.entryCipher = [](const std::string&, uint32_t& flag,
                                    std::string&) -> std::unique_ptr<EntryCipher> {
        // Names both kinds at once, 0x1002. The data is AES-128, so a reader that preferred
        // AES-256 would derive another key and fail to extract it.
        flag = 0x0002 | 0x1000;
        return std::make_unique<Aes128>("both");
    };
    Contents contents;
    std::string error;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;
    Host host({"both"});
    ASSERT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), host), 0u);
    // One question for two entries: the password is accepted at the first and kept for the second.
    EXPECT_EQ(host.recorder.passwordCalls, 1);
    EXPECT_EQ(readFile(dir.native("out/data/big.bin")), contents.big);
}

// Only the headers are encrypted here, so the file password list stays empty and archiveCalls
// shows every question asked.
TEST(EncryptedHeaders, LongArchivePasswordKeysWithItsFirst260Bytes) {
    TempDir dir;
    const std::string password(270, 'a');
    WriterOptions options;
    std::string error;
    ASSERT_TRUE(setWriterEncryption(options.crypto, EntryEncryption::kNone, "", &password, error));
    Contents contents;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;

    // Bytes after the 260th do not matter to the header key.
    std::string variant = password.substr(0, 260) + "0123456789";
    Host host({}, {variant});
    Pass pass = listArchive(dir.system("a.zbx"), host);
    EXPECT_EQ(pass.error, 0u);
    EXPECT_EQ(pass.listed, 2u);
    EXPECT_EQ(pass.info.headersEncrypted, 1u);
    EXPECT_EQ(archiveCalls, 1);

    // The full password has to work as well, which shows that the writer and the reader cut it at
    // the same place.
    Host extract({}, {password});
    ASSERT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), extract), 0u);
    EXPECT_EQ(readFile(dir.native("out/docs/text.txt")), contents.text);
}

// Headers and entries have separate passwords here, and the host is asked for each through its own
// callback.
TEST(EncryptedHeaders, WrongPasswordsAreAskedAgainForTheSameBlock) {
    TempDir dir;
    const std::string password = "headers";
    WriterOptions options;
    std::string error;
    ASSERT_TRUE(
        setWriterEncryption(options.crypto, EntryEncryption::kAes256, "files", &password, error));
    Contents contents;
    ASSERT_TRUE(writeArchive(dir.system("a.zbx"), options, contents, error)) << error;

    Host host({"files"}, {"x", "y", "", "headers"});
    ASSERT_EQ(extractWith(dir.system("a.zbx"), dir.system("out"), host), 0u);
    // Three refused answers and the right one. The empty string counts as an attempt and not as a
    // refusal to answer, and the accepted password serves all later headers without a fifth
    // question.
    EXPECT_EQ(archiveCalls, 4);
    EXPECT_EQ(readFile(dir.native("out/data/big.bin")), contents.big);

    Host declining({"files"}, {"x", "y"});
    EXPECT_EQ(listArchive(dir.system("a.zbx"), declining).error, uint32_t(kErrCancelled));
    // Two wrong answers and the call that declines.
    EXPECT_EQ(archiveCalls, 3);
}

// The keys and the certificate are made once for the whole suite because generating RSA keys is
// slow. Each test still gets its own folder and writes its own archive.
class Signed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = new RsaKeyPair();
        signer_ = new RsaKeyPair();
        std::string error;
        // The root is loaded and not generated, because most tests here give the engine no root
        // key: the certificate has to be signed by the root the engine has built in.
        ASSERT_TRUE(loadPrivateKey(
            std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key", *root_, error))
            << error;
        ASSERT_TRUE(generateKeyPair(*signer_, error)) << error;
        certificate_ = new std::array<uint8_t, 384>();
        ASSERT_TRUE(
            makeCertificate(*root_, signer_->publicKey, "Engine Test Signer", *certificate_, error))
            << error;
    }
    static void TearDownTestSuite() {
        delete root_;
        delete signer_;
        delete certificate_;
    }

    // A signed archive; headers encrypted when `headerPassword` is given.
    std::string make(const std::string* headerPassword = nullptr,
                     SignatureDigest digest = SignatureDigest::kSha512) {
        // Writes the archive first and then signs it with the same crypto options, so that the
        // signature block follows the header encryption. The checks are EXPECT, since ASSERT
        // cannot be used in a function that returns a value. Each call overwrites s.zbx.
        WriterOptions options;
        options.markSigned = true;
        std::string error;
        EXPECT_TRUE(
            setWriterEncryption(options.crypto, EntryEncryption::kNone, "", headerPassword, error));
        EXPECT_TRUE(writeArchive(dir_.system("s.zbx"), options, contents_, error)) << error;
        EXPECT_TRUE(signArchiveFile(dir_.system("s.zbx"),
                                    makeSignatureBlockMaker(*signer_, *certificate_, digest),
                                    options.crypto, error))
            << error;
        return dir_.system("s.zbx");
    }

    static RsaKeyPair* root_;
    static RsaKeyPair* signer_;
    static std::array<uint8_t, 384>* certificate_;
    TempDir dir_;
    Contents contents_;
};
RsaKeyPair* Signed::root_ = nullptr;
RsaKeyPair* Signed::signer_ = nullptr;
std::array<uint8_t, 384>* Signed::certificate_ = nullptr;

// Runs the whole way once per digest, and also checks that the host is told of the signature check
// through an event.
TEST_F(Signed, ListReportsTheSignerWithTheBuiltInRoot) {
    for (SignatureDigest d :
         {SignatureDigest::kSha512, SignatureDigest::kSha256, SignatureDigest::kMd5}) {
        SCOPED_TRACE(int(d));
        std::string archive = make(nullptr, d);
        Host host;
        Pass pass = listArchive(archive, host);
        ASSERT_EQ(pass.error, 0u);
        EXPECT_EQ(pass.info.signatureValid, 1u);
        EXPECT_STREQ(pass.info.signer, "Engine Test Signer");
        EXPECT_NE(pass.info.signingTime, 0u);
        ASSERT_FALSE(host.recorder.events.empty());
        bool sawCheck = false;
        for (size_t i = 0; i < host.recorder.events.size(); ++i) {
            if (host.recorder.events[i] == kEventSignatureCheck) sawCheck = true;
        }
        EXPECT_TRUE(sawCheck);
    }
}

// With encrypted headers the signature can only be checked after the password is known, so a valid
// result shows that the signature block was decrypted too.
TEST_F(Signed, EncryptedHeadersSignatureBlockToo) {
    const std::string password = "hp";
    std::string archive = make(&password);
    Host host({}, {password});
    Pass pass = listArchive(archive, host);
    ASSERT_EQ(pass.error, 0u);
    EXPECT_EQ(pass.info.signatureValid, 1u);
    EXPECT_EQ(pass.info.headersEncrypted, 1u);
}

TEST_F(Signed, EveryTamperedByteBeforeTheBlockIsAMismatch) {
    std::string archive = make();
    Bytes original = readFile(dir_.native("s.zbx"));
    // Counted from the end: 7 bytes of end block, and in front of it the 520 bytes of the
    // signature block.
    const size_t blockAt = original.size() - 7 - 520;
    // Positions in the main header, entry headers and data, right up to the
    // block: each must end the pass with 28118.
    std::vector<size_t> positions;
    for (size_t at = 0; at < 64; at += 3) positions.push_back(at);
    // About 23 positions spread over the rest, with the step taken from the archive size, so they
    // follow along if the contents change.
    for (size_t at = 200; at < blockAt; at += blockAt / 23) positions.push_back(at);
    positions.push_back(blockAt - 1);
    for (size_t at : positions) {
        SCOPED_TRACE(at);
        // Starts from the intact bytes each time, so exactly one bit is wrong in every round.
        Bytes damaged = original;
        damaged[at] ^= 0x20;
        writeFile(dir_.native("s.zbx"), damaged);
        Host host;
        Pass pass = listArchive(archive, host);
        // A header whose CRC now fails may hide the block: then the archive
        // is damaged rather than unsigned, and must not verify either.
        EXPECT_NE(pass.info.signatureValid, 1u);
        EXPECT_TRUE(pass.error == kErrSignatureMismatch || pass.error == kErrDamaged ||
                    pass.error == kErrOpenFailed || pass.error == kErrNoArchive)
            << pass.error;
        // In the first 200 bytes a flip may hit a header and show up as another error. From here
        // on only the mismatch itself is accepted.
        if (at >= 200) {
            EXPECT_EQ(pass.error, uint32_t(kErrSignatureMismatch)) << "entry data";
        }
    }
}

TEST_F(Signed, MismatchInDataIsIgnoredOnlyWhenAsked) {
    std::string archive = make();
    Bytes bytes = readFile(dir_.native("s.zbx"));
    // 100 bytes in front of the signature block is inside big.bin, whose 70000 bytes are the last
    // data in the archive, so no header is touched.
    bytes[bytes.size() - 7 - 520 - 100] ^= 1;  // inside the last entry's data
    writeFile(dir_.native("s.zbx"), bytes);
    Host host;
    EXPECT_EQ(listArchive(archive, host).error, uint32_t(kErrSignatureMismatch));
    ExtractOptions ignore = extractOptions(dir_.system("out"));
    ignore.ignoreSignatureMismatch = 1;
    Host again;
    Pass pass = listArchive(archive, again, &ignore);
    EXPECT_EQ(pass.error, 0u);
    // Ignoring the mismatch lets the pass end without an error, but it does not make the signature
    // count as valid.
    EXPECT_EQ(pass.info.signatureValid, 0u);
}

// The archive is intact and only the root differs: the signer's own public key stands in for it.
// The certificate then cannot be decoded, which is reported with an error of its own and not as a
// mismatch.
TEST_F(Signed, AnotherRootKeyRejectsTheCertificate) {
    std::string archive = make();
    Host host;
    Pass pass = listArchive(archive, host, nullptr, signer_->publicKey.data());
    EXPECT_EQ(pass.error, uint32_t(kErrSignatureUndecodable2));
    EXPECT_EQ(pass.info.signatureValid, 0u);
}

}  // namespace
}  // namespace zbx::test
