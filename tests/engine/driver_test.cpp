// The self-extractor's two passes: list and verify (signature dialog, the
// question for an altered archive), then extraction into a folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "shell/extraction_driver.h"
#include "tests/engine/engine_test_support.h"
#include "ui/language_table.h"
#include "writer/archive_writer.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"

namespace zbx::test {
namespace {

// The hooks are plain functions with no argument for a test object, so what they record has to be
// global. SetUp clears it for each test.
int dialogCalls = 0;
std::string dialogText;
void recordDialog(const char* text) {
    ++dialogCalls;
    dialogText = text;
}

int boxCalls = 0;
// SetUp does not reset this answer, so a test that expects a question sets it first.
int boxAnswer = kIdNo;
int answerBox(void*, const char*, const char*, uint32_t) {
    ++boxCalls;
    return boxAnswer;
}

// A root key pair, a signer key pair and the signer's certificate made with the root. The steps
// stop at the first failure and leave ok false, which is checked before signing.
struct Keys {
    RsaKeyPair root, signer;
    std::array<uint8_t, 384> certificate{};
    bool ok = false;
    Keys() {
        std::string error;
        ok = generateKeyPair(root, error) && generateKeyPair(signer, error) &&
             makeCertificate(root, signer.publicKey, "Test Signer", certificate, error);
    }
};

// Making RSA keys is slow, so one set is built on first use and shared. It lives until the program
// ends, which keeps the root key pointer given to the engine valid in every test.
const Keys& keys() {
    static Keys k;
    return k;
}

// The driver works on global state: flags, configuration, hooks and one engine. SetUp therefore
// puts all of it into a known state, and TearDown takes the hooks, the root key and the language
// table back out for later suites.
class Driver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(loadLanguageTable((std::string(ZOBRIX_SOURCE_DIR) + "/languages/en.txt").c_str()),
                  1);
        archiveVerified = archivePasswordKnown = 0;
        runResult = 0;
        sfxConfig.silent = 0;
        dialogCalls = boxCalls = 0;
        dialogText.clear();
        showSignatureDialog = recordDialog;
        fillShellCallbacks = nullptr;
        platformSetMessageBoxHook(answerBox);
        sfxEngine().setRootKey(keys().root.publicKey.data());
    }
    void TearDown() override {
        platformSetMessageBoxHook(nullptr);
        showSignatureDialog = nullptr;
        sfxEngine().setRootKey(nullptr);
        resetLanguageTable();
    }
    // Writes setup.exe (an archive behind some program bytes), signed or not.
    void makeInstaller(bool sign) {
        // The order matters: the archive is written with the signed mark, then put behind the
        // program bytes, and only then signed, so the signature covers the program part too. An
        // ASSERT that fails in here ends this function but not the test that called it.
        WriterOptions options;
        options.encoder.method = 0;
        options.markSigned = sign;
        ArchiveWriter writer(options);
        writer.addMemory("setup\\run.cmd", textBytes("echo hi"));
        writer.addMemory("data.bin", randomBytes(5000, 3));
        std::string error;
        ASSERT_TRUE(writer.write(dir.system("archive.zbx"), error)) << error;
        // At 60000 bytes the archive start stays well inside the first 256 KiB, the range in which
        // open looks for it.
        Bytes program = randomBytes(60000, 1);
        Bytes archive = readFile(dir.native("archive.zbx"));
        program.insert(program.end(), archive.begin(), archive.end());
        writeFile(dir.native("setup.exe"), program);
        if (sign) {
            ASSERT_TRUE(keys().ok);
            ASSERT_TRUE(signArchiveFile(dir.system("setup.exe"),
                                        makeSignatureBlockMaker(keys().signer, keys().certificate,
                                                                SignatureDigest::kSha256),
                                        WriterCrypto{}, error))
                << error;
        }
        // Both passes take the archive from ownPath, as a running installer would read itself.
        strCopy(ownPath, sizeof ownPath, dir.system("setup.exe").c_str());
    }
    TempDir dir;
};

TEST_F(Driver, AnArchiveWithoutSignatureIsListedAgainLater) {
    makeInstaller(false);
    EXPECT_EQ(listAndVerifyPass(), 0u);
    EXPECT_EQ(archiveVerified, 0u);
    EXPECT_EQ(archivePasswordKnown, 1u);
    EXPECT_EQ(dialogCalls, 0);
    EXPECT_EQ(boxCalls, 0);
}

TEST_F(Driver, ExtractionPassWritesBelowTheFolderGivenWithABackslash) {
    makeInstaller(false);
    // Neither 123 nor Temp exists yet, so the pass has to create them along with the entry's own
    // folder.
    std::string folder = dir.system("123") + "\\Temp\\";
    EXPECT_EQ(extractionPass(folder.c_str()), 0u);
    EXPECT_EQ(readFile(dir.native("123/Temp/setup/run.cmd")), textBytes("echo hi"));
    EXPECT_TRUE(exists(dir.native("123/Temp/data.bin")));
}

// The first pass sets archiveVerified, and that flag makes the second one return 0 without another
// dialog.
TEST_F(Driver, AMatchingSignatureIsShownOnceAndRemembered) {
    makeInstaller(true);
    EXPECT_EQ(listAndVerifyPass(), 0u);
    EXPECT_EQ(archiveVerified, 1u);
    EXPECT_EQ(dialogCalls, 1);
    EXPECT_NE(dialogText.find("setup.exe"), std::string::npos) << dialogText;
    EXPECT_NE(dialogText.find("Test Signer"), std::string::npos) << dialogText;
    EXPECT_EQ(listAndVerifyPass(), 0u);
    EXPECT_EQ(dialogCalls, 1) << "a second pass does nothing";
}

struct AlteredCase {
    const char* what;
    uint32_t silent;
    int answer;
    EngineError result;
    int questions;
};

class AlteredArchive : public Driver, public ::testing::WithParamInterface<AlteredCase> {};

// The changed byte is in front of the archive, so headers and data still read correctly and only
// the signature comparison can object. Whatever the answer, the archive does not become verified
// and no signer is shown.
TEST_P(AlteredArchive, TheUserDecidesInADialogRun) {
    const AlteredCase& c = GetParam();
    makeInstaller(true);
    Bytes file = readFile(dir.native("setup.exe"));
    file[100] ^= 0xFF;  // inside the program part, covered by the signature
    writeFile(dir.native("setup.exe"), file);
    sfxConfig.silent = c.silent;
    boxAnswer = c.answer;
    EXPECT_EQ(listAndVerifyPass(), c.result) << c.what;
    EXPECT_EQ(boxCalls, c.questions) << c.what;
    EXPECT_EQ(archiveVerified, 0u) << c.what;
    EXPECT_EQ(dialogCalls, 0) << c.what;
    if (c.result == 0) {
        // The extraction pass ignores the same mismatch.
        EXPECT_EQ(extractionPass(dir.system("out").c_str()), 0u);
        EXPECT_TRUE(exists(dir.native("out/data.bin")));
    }
}

// The silent case has Yes ready as its answer and still ends in the mismatch with no question
// asked, which shows that a silent run refuses by itself.
INSTANTIATE_TEST_SUITE_P(Answers, AlteredArchive,
                         ::testing::Values(AlteredCase{"No", 0, kIdNo, kErrSignatureMismatch, 1},
                                           AlteredCase{"Yes", 0, kIdYes, 0, 1},
                                           AlteredCase{"silent run", 1, kIdYes,
                                                       kErrSignatureMismatch, 0}));

}  // namespace
}  // namespace zbx::test
