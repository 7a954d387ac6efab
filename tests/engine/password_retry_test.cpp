// Encrypted entries: the password question, a wrong answer and the retry,
// also for an entry whose header lies in a later volume.
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"
#include "writer/crypto_writer.h"

namespace zbx::test {
namespace {

// One row of the table. The answers go to the password question in order, and a question that
// finds none left cancels the extraction. So questions equals the number of answers when the last
// one is right, and is one more when they run out: a single wrong answer gives two questions and
// kErrCancelled.
struct RetryCase {
    const char* what;
    std::vector<std::string> answers;
    EngineError error;
    int questions;
};

class PasswordRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(PasswordRetry, AnswersOfTheFilePasswordQuestion) {
    const RetryCase& c = GetParam();
    TempDir dir;
    WriterOptions options;
    // The entry is stored, so the result hangs on the password handling and not on what a decoder
    // makes of wrongly decrypted data.
    options.encoder.method = 0;
    std::string error;
    ASSERT_TRUE(
        setWriterEncryption(options.crypto, EntryEncryption::kAes128, "right", nullptr, error))
        << error;
    ArchiveWriter writer(options);
    Bytes data = randomBytes(100000, 3);
    writer.addMemory("secret.bin", data);
    ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.passwords = c.answers;
    EXPECT_EQ(
        extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr, &recorder),
        c.error)
        << c.what;
    EXPECT_EQ(recorder.passwordCalls, c.questions) << c.what;
    // After a cancelled question nothing decrypted with a wrong password may remain under the
    // entry's name.
    if (c.error == 0)
        EXPECT_EQ(readFile(dir.native("out/secret.bin")), data);
    else
        EXPECT_FALSE(exists(dir.native("out/secret.bin"))) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRetry,
    ::testing::Values(RetryCase{"right at once", {"right"}, 0, 1},
                      RetryCase{"wrong, then right", {"wrong", "right"}, 0, 2},
                      RetryCase{"wrong twice, then right", {"wrong", "", "right"}, 0, 3},
                      RetryCase{"wrong, then cancelled", {"wrong"}, kErrCancelled, 2},
                      RetryCase{"no answer at all", {}, kErrCancelled, 1}));

// Skips the cipher for one entry, so that only the entry in the later
// volume asks for the password.
class PlainFirst {
  public:
    explicit PlainFirst(WriterCrypto inner) : inner_(std::move(inner)) {}
    std::unique_ptr<EntryCipher> operator()(const std::string& name, uint32_t& flag,
                                            std::string& error) const {
        // encrypt works in place, so an empty body leaves the bytes plain. The flag is cleared
        // along with it so that the header and the data agree.
        struct Nothing : EntryCipher {
            void encrypt(uint8_t*, size_t) override {}
        };
        if (name == "plain.bin") {
            flag = 0;
            return std::make_unique<Nothing>();
        }
        return inner_.entryCipher(name, flag, error);
    }

  private:
    // Held by value, because the test puts this object into another WriterCrypto and the wrapped
    // cipher must not depend on that one.
    WriterCrypto inner_;
};

// Stored data keeps its size, so the 5000 bytes of plain.bin overrun the first volume of 4096 and
// secret.bin starts in the second at the earliest. Together the 11000 bytes do not fit two volumes
// (8192), hence the check for at least three.
TEST(PasswordRetry, AnEntryStartingInALaterVolumeIsReadAgainFromThatVolume) {
    TempDir dir;
    WriterOptions options;
    options.encoder.method = 0;
    options.volumeSize = 4096;
    std::string error;
    WriterCrypto crypto;
    ASSERT_TRUE(setWriterEncryption(crypto, EntryEncryption::kAes256, "right", nullptr, error));
    options.crypto.entryCipher = PlainFirst(crypto);
    ArchiveWriter writer(options);
    Bytes plain = randomBytes(5000, 1), secret = randomBytes(6000, 2);
    writer.addMemory("plain.bin", plain);
    writer.addMemory("secret.bin", secret);
    ASSERT_TRUE(writer.write(dir.system("setup.exe"), error)) << error;
    ASSERT_GE(writer.volumes().size(), 3u);
    {
        // A run with the right answer at once shows that the volume set itself can be read, so a
        // failure further down points to the retry.
        ArchiveExtractor engine;
        Recorder recorder;
        recorder.passwords = {"right"};
        EXPECT_EQ(extractArchive(engine, dir.system("setup.exe"), dir.system("first"), {"*.*"},
                                 nullptr, &recorder),
                  0u);
        EXPECT_EQ(readFile(dir.native("first/secret.bin")), secret);
    }
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.passwords = {"wrong", "right"};
    EXPECT_EQ(extractArchive(engine, dir.system("setup.exe"), dir.system("out"), {"*.*"}, nullptr,
                             &recorder),
              0u);
    EXPECT_EQ(recorder.passwordCalls, 2);
    EXPECT_EQ(readFile(dir.native("out/plain.bin")), plain);
    EXPECT_EQ(readFile(dir.native("out/secret.bin")), secret);
}

// An entry with a comment asked about again: the retry goes back to the
// entry's first part and keeps the comment it read (the sanitizer tree
// reports any that is dropped on the way).
TEST(PasswordRetry, CommentedEntryIsAskedAgain) {
    TempDir dir;
    Bytes data = randomBytes(16, 4);  // no password turns it into a file of the right CRC
    FileHeaderFields fields{.name = "secret.bin", .flags = 0x20 | 0x02};
    fields.packedSize = fields.unpackedSize = data.size();
    // This is the CRC of the raw bytes with one bit flipped, so the data misses it even when left
    // undecrypted.
    fields.crc = dataCrc(data) ^ 1;
    fields.crcOfData = false;
    // The header is built without data because the comment block has to stand between the two;
    // that is why packedSize is set by hand.
    writeFile(dir.native("a.zbx"), join({mainHeader(), fileEntry(fields, {}),
                                         commentBlock(textBytes("a comment")), data, endBlock()}));
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.passwords = {"one", "two"};
    EXPECT_EQ(
        extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr, &recorder),
        kErrCancelled);
    // Both answers fail and the third question finds none, which cancels.
    EXPECT_EQ(recorder.passwordCalls, 3);
    EXPECT_FALSE(exists(dir.native("out/secret.bin")));
}

}  // namespace
}  // namespace zbx::test
