// What the tool does with signatures it cannot rely on: a signature block
// cut away, an archive without one under --require-signature, a certificate
// from a root the program does not trust, and the builder's refusal to make
// an installer its stub would reject. The tool runs as a program.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/tool_program_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder with a small script and a data file under src, then drives the
// tool through run() and searches output_ for the words that tell one refusal from another.
class Policy : public ToolProgramTest {
  protected:
    void SetUp() override {
        makeFolder("signature_policy_");
        std::ofstream(dir_ / "src" / "setup.sh") << "#!/bin/sh\nexit 0\n";
        std::ofstream(dir_ / "src" / "data.txt") << std::string(5000, 'd');
    }
    bool says(const std::string& text) const { return output_.find(text) != std::string::npos; }

    // signer.key with signer.cert under the project's root, and own.cert
    // under a root of the test's own (own-root.pub).
    void makeSigners() {
        ASSERT_NO_FATAL_FAILURE(makeSigner("Known"));
        ASSERT_EQ(run("keygen own-root"), 0) << output_;
        // own.cert covers the same signer.pub as signer.cert, so a test can sign with one
        // signer.key and change nothing but the certificate's name and the root behind it.
        ASSERT_EQ(run("certify --root own-root.key --signer signer.pub --name Own -o own.cert"), 0)
            << output_;
    }

    std::vector<char> bytes(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the tool is run on the file.
    void write(const std::string& name, const std::vector<char>& data) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(data.data(), std::streamsize(data.size()));
    }
    // The file without the `blockSize` bytes of the signature block that
    // precede the end block of `endSize` bytes; the "signed" flags stay.
    void stripSignature(const std::string& from, const std::string& to, size_t blockSize,
                        size_t endSize) {
        std::vector<char> data = bytes(from);
        // Keeps both iterators below inside the data and leaves at least one byte in front of the
        // cut.
        ASSERT_GT(data.size(), blockSize + endSize);
        // With 520 and 7, the bytes from 527 up to 7 before the end go, and the last 7 move up to
        // close the gap.
        data.erase(data.end() - long(endSize + blockSize), data.end() - long(endSize));
        write(to, data);
    }

    // A sanitizer build of the Linux stub is too big to leave the archive's
    // start within the first 256 KiB.
    static bool stubFitsAnInstaller() {
        // 256 KiB is 262144 bytes, so this limit leaves 12144 bytes for whatever stands between
        // the stub's end and the archive's start.
        return fs::file_size(fs::path(ZOBRIX_BINARY_DIR) / "shell" / "zobrix-sfx") < 250000;
    }

    std::string sfx(const std::string& rest) {
        return "sfx --stub '" + std::string(ZOBRIX_BINARY_DIR) + "/shell/zobrix-sfx' " +
               "--languages-dir '" + ZOBRIX_SOURCE_DIR + "/languages' --run-command setup.sh " +
               rest;
    }
};

TEST_F(Policy, ACutAwaySignatureBlockIs28118UnlessIgnored) {
    makeSigners();
    ASSERT_EQ(run("create s.zbx src --sign signer.key --certificate signer.cert"), 0) << output_;
    ASSERT_EQ(run("create e.zbx src --sign signer.key --certificate signer.cert "
                  "--header-password hp --encrypt-headers"),
              0)
        << output_;
    stripSignature("s.zbx", "cut.zbx", 520, 7);
    stripSignature("e.zbx", "cut-e.zbx", 522, 10);  // length field + 520 bytes; end block 2 + 8
    // The header password given for cut-e.zbx is the right one, so its refusal is about the
    // signature and not about access to the headers.
    for (const char* command :
         {"test cut.zbx", "list cut.zbx", "test cut-e.zbx --header-password hp"}) {
        EXPECT_EQ(run(command), 8) << command << "\n" << output_;
        EXPECT_TRUE(says("28118")) << command << "\n" << output_;
    }
    // Made beforehand because is_empty throws for a missing folder; that it stays empty shows the
    // signature is judged before a file is written.
    fs::create_directories(dir_ / "out");
    EXPECT_EQ(run("extract cut.zbx -o out"), 8) << output_;
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_EQ(run("test cut.zbx --ignore-signature"), 0) << output_;
    // The intact archives still verify.
    EXPECT_EQ(run("test s.zbx"), 0) << output_;
    EXPECT_EQ(run("test e.zbx --header-password hp"), 0) << output_;
}

TEST_F(Policy, RequireSignatureRefusesWhatIsNotValidlySigned) {
    makeSigners();
    ASSERT_EQ(run("create u.zbx src"), 0) << output_;
    ASSERT_EQ(run("create s.zbx src --sign signer.key --certificate signer.cert"), 0) << output_;
    fs::create_directories(dir_ / "out");
    for (const char* command : {"test u.zbx --require-signature", "list u.zbx --require-signature",
                                "extract u.zbx -o out --require-signature"}) {
        EXPECT_EQ(run(command), 8) << command << "\n" << output_;
        EXPECT_TRUE(says("no valid signature")) << command << "\n" << output_;
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    // The same unsigned archive passes without the option, so the refusals above come from
    // --require-signature and not from the archive.
    EXPECT_EQ(run("test u.zbx"), 0) << output_;
    EXPECT_EQ(run("list s.zbx --require-signature"), 0) << output_;
    EXPECT_EQ(run("extract s.zbx -o out --require-signature"), 0) << output_;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "src" / "data.txt"));
}

TEST_F(Policy, AnUnknownRootIsNamedAndCanBeCheckedOrIgnored) {
    makeSigners();
    ASSERT_EQ(
        run("create o.zbx src --sign signer.key --certificate own.cert --root-key own-root.pub"), 0)
        << output_;
    EXPECT_EQ(run("test o.zbx"), 8) << output_;
    EXPECT_TRUE(says("unknown root")) << output_;
    // The message must blame the certificate's root and not call the certificate unreadable.
    EXPECT_FALSE(says("cannot be decoded")) << output_;
    EXPECT_EQ(run("test o.zbx --root-key own-root.pub"), 0) << output_;
    EXPECT_TRUE(says("Signed by Own")) << output_;
    EXPECT_EQ(run("test o.zbx --ignore-signature"), 0) << output_;
    // An ignored signature is no valid signature.
    EXPECT_EQ(run("test o.zbx --ignore-signature --require-signature"), 8) << output_;
}

TEST_F(Policy, StubInfoNamesTheTrustedRoot) {
    const std::string stub = std::string(ZOBRIX_BINARY_DIR) + "/shell/zobrix-sfx";
    const std::string root = std::string(ZOBRIX_SOURCE_DIR) + "/crypto/keys/root.pub";
    ASSERT_EQ(run("keygen own-root"), 0) << output_;
    // With no key named, stub-info compares the stub's root with the tool's own; with --root-key,
    // status 0 or 1 tells whether the given key is the stub's.
    ASSERT_EQ(run("stub-info '" + stub + "'"), 0) << output_;
    EXPECT_TRUE(says("root key: sha256 ")) << output_;
    EXPECT_TRUE(says("the root this zobrix was built with")) << output_;
    EXPECT_TRUE(says("unsigned archives: accepted")) << output_;
    EXPECT_EQ(run("stub-info '" + stub + "' --root-key '" + root + "'"), 0) << output_;
    EXPECT_EQ(run("stub-info '" + stub + "' --root-key own-root.pub"), 1) << output_;
    EXPECT_TRUE(says("NOT the root this stub trusts")) << output_;
    // A file that names no root key also ends in status 1, so only the text separates it from a
    // wrong key.
    EXPECT_EQ(run("stub-info src/data.txt"), 1) << output_;
    EXPECT_TRUE(says("does not say which root key it trusts")) << output_;
}

TEST_F(Policy, TheBuilderRefusesASignerTheStubWouldReject) {
    makeSigners();
    // Without --root-key the refusal has to mention both ZOBRIX_ROOT_KEY and --stub; with it, the
    // text turns to the stub's own root key. Neither run may leave a file behind.
    EXPECT_EQ(run(sfx("-o bad src --sign signer.key --certificate own.cert")), 1) << output_;
    EXPECT_TRUE(says("ZOBRIX_ROOT_KEY")) << output_;
    EXPECT_TRUE(says("--stub")) << output_;
    EXPECT_FALSE(fs::exists(dir_ / "bad"));
    EXPECT_EQ(
        run(sfx("-o bad src --sign signer.key --certificate own.cert --root-key own-root.pub")), 1)
        << output_;
    EXPECT_TRUE(says("is not the root key the stub")) << output_;
    EXPECT_FALSE(fs::exists(dir_ / "bad"));
}

TEST_F(Policy, TheSignedInstallerIsReportedAtItsSizeOnDisk) {
    if (!stubFitsAnInstaller()) GTEST_SKIP() << "the Linux stub is a sanitizer build";
    makeSigners();
    ASSERT_EQ(run(sfx("-o good src --sign signer.key --certificate signer.cert")), 0) << output_;
    // Measured from the finished file, so a size the tool counted before adding the signature
    // would not match.
    const std::string size = std::to_string(fs::file_size(dir_ / "good"));
    EXPECT_TRUE(says("good: " + size + " bytes")) << size << "\n" << output_;
    // The installer is itself accepted as an archive, and its signature verifies with the stub in
    // front.
    EXPECT_EQ(run("test good"), 0) << output_;
    EXPECT_TRUE(says("Signed by Known")) << output_;
}

TEST_F(Policy, AnInstallerIsNotBuiltAroundASignatureThatCannotHold) {
    if (!stubFitsAnInstaller()) GTEST_SKIP() << "the Linux stub is a sanitizer build";
    makeSigners();
    ASSERT_EQ(run("create s.zbx src --sign signer.key --certificate signer.cert"), 0) << output_;
    // The input is a finished archive here. Wrapping s.zbx is refused, and the message gives the
    // options that sign the installer itself; the unsigned u.zbx takes the same route below and
    // succeeds.
    EXPECT_EQ(run(sfx("-o from-signed s.zbx")), 1) << output_;
    EXPECT_TRUE(says("is signed")) << output_;
    EXPECT_TRUE(says("--sign KEY --certificate CERT")) << output_;
    EXPECT_FALSE(fs::exists(dir_ / "from-signed"));
    ASSERT_EQ(run("create u.zbx src/"), 0) << output_;  // setup.sh at the top, as run
    EXPECT_EQ(run(sfx("-o from-unsigned u.zbx")), 0) << output_;
}

}  // namespace

namespace {

// Under --json each refusal of the builder is one JSON error object, the
// whole of what it prints.
TEST_F(Policy, TheBuildersRefusalsAreJsonObjectsUnderJson) {
    if (!stubFitsAnInstaller()) GTEST_SKIP() << "the Linux stub is a sanitizer build";
    makeSigners();
    ASSERT_EQ(run("create s.zbx src --sign signer.key --certificate signer.cert"), 0) << output_;
    // The output name is the same in each row because no row may create it.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"-o bad src --sign signer.key --certificate own.cert --root-key own-root.pub",
         "is not the root key the stub"},
        {"-o bad src --sign signer.key --certificate own.cert", "ZOBRIX_ROOT_KEY"},
        {"-o bad s.zbx", "is signed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(sfx(std::string("--json ") + c.args)), 1) << c.args << "\n" << output_;
        // rfind with position 0 can match only at the very start, so the output has to open with
        // the object. The checks below ask for the exit code at its end and for a single newline
        // in all, so an added line of plain text fails.
        EXPECT_EQ(output_.rfind("{\"error\":\"sfx: ", 0), 0u) << c.args << "\n" << output_;
        EXPECT_TRUE(says(c.says)) << c.args << "\n" << output_;
        EXPECT_TRUE(says("\"exitCode\":1}\n")) << c.args << "\n" << output_;
        EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 1) << output_;
        EXPECT_FALSE(fs::exists(dir_ / "bad"));
    }
}

}  // namespace
