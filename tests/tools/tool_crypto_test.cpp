// The zobrix tool with keys, certificates, passwords and signatures, run as
// a program the way a user runs it (stdin not a terminal).
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tools/tool_program_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tool through key generation, signing, encryption and checking, and judges it by
// exit status, file sizes and printed text. Each test starts from a fresh folder whose src tree
// holds a short text file and a 150000-byte binary. run() replaces output_, so a check on output_
// has to stand between the run it is about and the next one. makeSigner() must come before a
// command that uses signer.key or signer.cert.
class Tool : public ToolProgramTest {
  protected:
    void SetUp() override {
        makeFolder("tool_crypto_");
        fs::create_directories(dir_ / "src" / "sub");
        std::ofstream(dir_ / "src" / "a.txt") << "first file\n";
        std::ofstream big(dir_ / "src" / "sub" / "b.bin", std::ios::binary);
        for (int i = 0; i < 150000; ++i) big.put(char(i * 31 >> 3));
    }
};

TEST_F(Tool, KeygenWritesAnOwnerOnlyPrivateKeyAndNeverReplacesIt) {
    ASSERT_EQ(run("keygen k"), 0) << output_;
    EXPECT_EQ(fs::file_size(dir_ / "k.pub"), 258u);
    EXPECT_EQ(fs::file_size(dir_ / "k.key"), 522u);
    struct stat info;
    ASSERT_EQ(stat((dir_ / "k.key").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions alone to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(run("keygen k"), 0);
    // The unchanged size shows that the refused second run did not empty or cut the existing key.
    EXPECT_EQ(fs::file_size(dir_ / "k.key"), 522u);
}

TEST_F(Tool, SignedEncryptedArchiveRoundTrip) {
    makeSigner("Tool Signer");
    ASSERT_EQ(run("create s.zbx src --sign signer.key --certificate signer.cert --digest sha256 "
                  "-p secret --encryption aes128 --header-password hp"),
              0)
        << output_;
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(run("extract s.zbx -o out -p secret --header-password hp"), 0) << output_;
    EXPECT_NE(output_.find("Signed by Tool Signer on "), std::string::npos) << output_;
    // 150000 is the loop count in SetUp(); the two must change together.
    EXPECT_EQ(fs::file_size(dir_ / "out" / "src" / "sub" / "b.bin"), 150000u);
    EXPECT_EQ(run("test s.zbx -p secret --header-password hp"), 0) << output_;
    EXPECT_NE(output_.find("Signed by Tool Signer"), std::string::npos);
}

TEST_F(Tool, WrongPasswordWithoutATerminalIs28062) {
    ASSERT_EQ(run("create e.zbx src -p right"), 0) << output_;
    EXPECT_EQ(run("test e.zbx -p wrong"), 8) << output_;
    EXPECT_NE(output_.find("28062"), std::string::npos) << output_;
    fs::create_directories(dir_ / "out");
    EXPECT_EQ(run("extract e.zbx -o out -p wrong"), 8) << output_;
    EXPECT_NE(output_.find("28062"), std::string::npos) << output_;

    // Here only the headers have a password, so list, which extracts nothing, is enough to meet
    // the wrong one.
    ASSERT_EQ(run("create h.zbx src --header-password right"), 0) << output_;
    EXPECT_EQ(run("list h.zbx --header-password wrong"), 8) << output_;
    EXPECT_NE(output_.find("28062"), std::string::npos) << output_;
}

TEST_F(Tool, TamperedArchiveStopsExtractAndTestUnlessIgnored) {
    makeSigner("Tool Signer");
    ASSERT_EQ(run("create s.zbx src -m 0 --sign signer.key --certificate signer.cert"), 0)
        << output_;
    {
        // Opening with both in and out keeps the contents, so put() overwrites one byte and the
        // length stays the same. The enclosing block closes the stream, which flushes the byte
        // before the tool reads the archive.
        std::fstream f(dir_ / "s.zbx", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2000);
        f.put('Z');
    }
    EXPECT_EQ(run("test s.zbx"), 8) << output_;
    EXPECT_NE(output_.find("28118"), std::string::npos) << output_;
    fs::create_directories(dir_ / "out");
    EXPECT_EQ(run("extract s.zbx -o out"), 8) << output_;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "src")) << "nothing extracted before the check";
    // Ignored: the entry's own CRC then reports the damage.
    EXPECT_NE(run("test s.zbx --ignore-signature"), 0);
    EXPECT_EQ(output_.find("28118"), std::string::npos) << output_;
}

TEST_F(Tool, SigningNeedsAMatchingCertificate) {
    makeSigner("Tool Signer");
    ASSERT_EQ(run("keygen other"), 0);
    // Both files are well formed; only the pairing is wrong, since signer.cert was made from
    // signer.pub.
    EXPECT_NE(run("create s.zbx src --sign other.key --certificate signer.cert"), 0);
    EXPECT_NE(output_.find("certifies another key"), std::string::npos) << output_;
    EXPECT_NE(run("create s.zbx src --sign signer.key"), 0);
    // The same pair signs without --digest in the tampering test, so the digest is what differs
    // here.
    EXPECT_NE(run("create s.zbx src --sign signer.key --certificate signer.cert --digest sha1"), 0);
    // Checked against a root key given on the command line.
    EXPECT_NE(
        run("create s.zbx src --sign signer.key --certificate signer.cert --root-key other.pub"),
        0);
}

}  // namespace
