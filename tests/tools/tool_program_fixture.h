// A scratch folder per test in which the zobrix tool runs as a program, the
// way a user runs it (stdin not a terminal), its output kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ToolProgramTest : public ::testing::Test {
  protected:
    // dir_ becomes <build>/<prefix><test name>, empty but for src/.
    void makeFolder(const std::string& prefix) {
        dir_ =
            std::filesystem::path(ZOBRIX_BINARY_DIR) /
            (prefix + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "src");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Exit status of `zobrix ARGS` run in the test folder, output kept.
    int run(const std::string& args) {
        std::string command = "cd '" + dir_.string() + "' && '" + ZOBRIX_BINARY_DIR +
                              "/tools/zobrix' " + args + " </dev/null >out.txt 2>&1";
        int status = std::system(command.c_str());
        std::ifstream in(dir_ / "out.txt");
        output_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // signer.key with signer.cert, certified under the stock test root.
    void makeSigner(const std::string& name) {
        const std::string root = std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key";
        ASSERT_EQ(run("keygen signer"), 0) << output_;
        ASSERT_EQ(run("certify --root '" + root + "' --signer signer.pub --name '" + name +
                      "' -o signer.cert"),
                  0)
            << output_;
    }

    std::filesystem::path dir_;
    std::string output_;
};
