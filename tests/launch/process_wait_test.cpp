// Process listing, program start and the wait, with real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "launch/installation_run.h"
#include "launch/launch_platform.h"
#include "launch/sfx_state.h"
#include "tests/launch/launch_test_support.h"

namespace zbx {
namespace {

namespace fs = std::filesystem;
using launchtest::Scratch;
using launchtest::systemPath;
using launchtest::writeFile;
using Clock = std::chrono::steady_clock;

// A copy of sleep(1) under a name of our own, in a folder of our own.
fs::path copySleep(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::path target = folder / name;
    // Overwriting keeps a second copy under the same name from throwing. The path that comes back
    // is the one the tests start and also look up in the listing.
    fs::copy_file("/bin/sleep", target, fs::copy_options::overwrite_existing);
    chmod(target.c_str(), 0755);
    return target;
}

// In a process group of its own, so that stop() also ends what it started
// (a script's sleep would otherwise hold the test's output open).
pid_t run(const fs::path& program, const char* argument) {
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the atexit handlers and the stdio buffers
        // inherited from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // Repeats the child's own setpgid, so the group exists when run() returns, whichever process
    // is scheduled first. Once the child has exec'd this call fails, which does no harm because
    // the child set its group before the exec.
    setpgid(child, child);
    return child;
}

// The pid must come from run(), where the child's group number is its own pid: the negative pid
// then reaches the whole group. The waitpid reaps the child, so no zombie is left for a later
// listing.
void stop(pid_t child) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// The listing needs a moment before a just-forked child has exec'd.
bool seenWithin(const fs::path& program, int expected, int ms = 3000) {
    // Asks the listing every 20 ms until it gives the expected value, 1 for running or 0 for not
    // running. The steady clock keeps the deadline free of changes to the wall clock.
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (isProgramRunning(systemPath(program).c_str()) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ProcessListing, FindsARunningExecutableByItsPath) {
    Scratch scratch;
    fs::path program = copySleep(scratch / "12" / "Temp", "setup.bin");
    // The file exists but nothing runs from it yet, so the 0 shows that the answer depends on
    // processes and not on the file.
    EXPECT_EQ(isProgramRunning(systemPath(program).c_str()), 0);
    pid_t child = run(program, "30");
    EXPECT_TRUE(seenWithin(program, 1));
    // Same file name elsewhere is not the program.
    EXPECT_EQ(isProgramRunning(systemPath(scratch / "other" / "setup.bin").c_str()), 0);
    stop(child);
    EXPECT_TRUE(seenWithin(program, 0));
}

TEST(ProcessListing, AZombieDoesNotCount) {
    Scratch scratch;
    fs::path program = copySleep(scratch / "13" / "Temp", "quick.bin");
    // sleep 0 ends at once, and the 300 ms below leave it time to exec and exit. Its pid entry
    // lasts until the waitpid after the check.
    pid_t child = run(program, "0");
    // Not reaped: the child stays a zombie.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(isProgramRunning(systemPath(program).c_str()), 0);
    waitpid(child, nullptr, 0);
}

// For a file with a #! line the kernel runs /bin/sh and hands it the script's path as an argument,
// so the process's executable is the shell. The listing still has to answer 1 for the path of the
// script.
TEST(ProcessListing, AScriptCountsThroughItsInterpreter) {
    Scratch scratch;
    fs::path folder = scratch / "14" / "Temp";
    fs::path script = folder / "install.sh";
    writeFile(script, "#!/bin/sh\nsleep 30\n");
    chmod(script.c_str(), 0755);
    pid_t child = run(script, "arg");
    EXPECT_TRUE(seenWithin(script, 1));
    stop(child);
    EXPECT_TRUE(seenWithin(script, 0));
}

TEST(ProgramStart, GivesTheExecuteBitAndPassesParameters) {
    Scratch scratch;
    fs::path folder = scratch / "15" / "Temp";
    fs::path script = folder / "setup.sh";
    fs::path out = scratch / "args.txt";
    // The script writes each argument in brackets on its own line, then its working directory. The
    // brackets show where an argument begins and ends: /q "two words" must arrive as [/q] and [two
    // words], not as three pieces.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" + out.string() +
                          "\"\npwd >> \"" + out.string() + "\"\n");
    chmod(script.c_str(), 0644);  // as the extraction leaves it
    fs::current_path(folder);
    ASSERT_EQ(startProgram(nullptr, systemPath(script).c_str(), "/q \"two words\""), 1);
    auto until = Clock::now() + std::chrono::seconds(5);
    // The output file is complete only once the script has ended, so it is read after this loop,
    // which gives up after 5 seconds.
    while (!startedProcessEnded() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    releaseStartedProcess();
    fs::current_path(scratch.native());
    // The chmod above set 0644, so an owner execute bit found here was added by startProgram.
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(launchtest::readFile(out), "[/q]\n[two words]\n" + folder.string() + "\n");
}

// Covers a path that does not exist and one that exists but is a folder; both starts give 0.
// Afterwards startedProcessEnded() answers 1, so a loop that polls it ends at once after a refused
// start.
TEST(ProgramStart, RefusesWhatCannotRun) {
    Scratch scratch;
    fs::create_directories(scratch / "dir");
    for (const fs::path& p : {scratch / "missing.exe", scratch / "dir"}) {
        EXPECT_EQ(startProgram(nullptr, systemPath(p).c_str(), ""), 0) << p;
    }
    EXPECT_EQ(startedProcessEnded(), 1);
}

class Wait : public ::testing::Test {
  protected:
    void SetUp() override {
        // These three are globals that outlive a test. Without the reset, a cancel requested in
        // one test would still be set when the next one begins its wait.
        runResult = 0;
        cancelRequested = 0;
        waitingForProgram = 0;
    }
    // How long waitForProgram takes; the started process is released after.
    static double secondsWaiting(const fs::path& folder, const char* waitName) {
        auto begin = Clock::now();
        waitForProgram(systemPath(folder).c_str(), waitName);
        // Taken before the release, so the figure holds the wait alone.
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        releaseStartedProcess();
        return seconds;
    }
    Scratch scratch;
};

TEST_F(Wait, LastsUntilTheProgramHasEnded) {
    fs::path folder = scratch / "16" / "Temp";
    fs::path program = copySleep(folder, "setup.bin");
    ASSERT_EQ(startProgram(nullptr, systemPath(program).c_str(), "2"), 1);
    double seconds = secondsWaiting(folder, "setup.bin");
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(waitingForProgram, 0u);
    // The program sleeps for 2 seconds, so less than 1.9 would mean that the wait returned early.
    // The upper bound is loose to allow for a slow machine.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 10.0);
}

TEST_F(Wait, GoesOnWhileEitherOfTwoInstancesRuns) {
    fs::path folder = scratch / "17" / "Temp";
    fs::path program = copySleep(folder, "worker.bin");
    fs::path starter = copySleep(folder, "starter.bin");
    pid_t shortOne = run(program, "1");
    pid_t longOne = run(program, "4");
    // The starter ends at once, so what keeps the wait going is the two workers. They are children
    // of the test and not of the starter, and have to be found by folder and name.
    ASSERT_EQ(startProgram(nullptr, systemPath(starter).c_str(), "0"), 1);
    double seconds = secondsWaiting(folder, "worker.bin");
    waitpid(shortOne, nullptr, 0);
    waitpid(longOne, nullptr, 0);
    EXPECT_EQ(runResult, 0u);
    // The workers last 1 and 4 seconds. A wait that stopped at the first exit would return after
    // about 1 second.
    EXPECT_GE(seconds, 3.5);
}

TEST_F(Wait, EndsWhenTheStartedProgramLeftAndTheWaitProgramNeverCame) {
    fs::path folder = scratch / "18" / "Temp";
    fs::path program = copySleep(folder, "setup.bin");
    ASSERT_EQ(startProgram(nullptr, systemPath(program).c_str(), "0"), 1);
    double seconds = secondsWaiting(folder, "never-started.bin");
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(waitingForProgram, 0u);
    // The started program is gone and the awaited name never appears, yet the wait allows a grace
    // period, which these bounds place between 9.5 and 20 seconds. A runResult of 0 means that
    // giving up counts as a normal end.
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 20.0);
}

TEST_F(Wait, EndsAtOnceWhenTheStartedProgramHasEnded) {
    fs::path folder = scratch / "20" / "Temp";
    fs::path program = copySleep(folder, "setup.bin");
    ASSERT_EQ(startProgram(nullptr, systemPath(program).c_str(), "0"), 1);
    // The name waited for is the started program itself, so its exit settles the wait.
    double seconds = secondsWaiting(folder, "setup.bin");
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(waitingForProgram, 0u);
    EXPECT_LT(seconds, 5.0);  // no grace period as for a wait program that never came
}

// A setup script that starts a background program and ends at once; the
// background program's pid goes to pidFile.
fs::path writeLeavingScript(const fs::path& folder, const fs::path& pidFile, int seconds) {
    fs::path script = folder / "setup.sh";
    fs::create_directories(folder);
    // $! is the pid of the background sleep. Its streams go to /dev/null so that it does not hold
    // the test's output open after the script has ended.
    writeFile(script, "#!/bin/sh\nsleep " + std::to_string(seconds) +
                          " </dev/null >/dev/null 2>&1 &\necho $! > '" + pidFile.string() + "'\n");
    return script;
}

TEST_F(Wait, IncludesWhatTheStartedProgramLeftRunning) {
    fs::path folder = scratch / "21" / "Temp";
    fs::path script = writeLeavingScript(folder, scratch / "pid", 3);
    ASSERT_EQ(startProgram(nullptr, systemPath(script).c_str(), ""), 1);
    // setup.sh is gone almost at once while its sleep runs on for 3 seconds. A time near 3 seconds
    // shows that the wait also covers what the script left behind.
    double seconds = secondsWaiting(folder, "setup.sh");
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(waitingForProgram, 0u);
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 8.0);
    pid_t left = static_cast<pid_t>(std::stol(launchtest::readFile(scratch / "pid")));
    // Signal 0 sends nothing and only tests whether the pid exists. A zombie would still pass that
    // test, so the failure shows that the process was reaped too.
    EXPECT_NE(kill(left, 0), 0);  // ended and reaped
}

TEST_F(Wait, WhatWasLeftRunningIsWaitedForWithinTheBound) {
    fs::path folder = scratch / "22" / "Temp";
    fs::path script = writeLeavingScript(folder, scratch / "pid", 30);
    ASSERT_EQ(startProgram(nullptr, systemPath(script).c_str(), ""), 1);
    int hidden = 0;
    auto begin = Clock::now();
    // The answer is 1 because the 1500 ms ran out while the 30-second sleep was still going.
    // hidden starts at 0 and has become 1 by the time the call returns.
    EXPECT_EQ(waitForLeftRunning(1500, &hidden), 1);
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(hidden, 1);
    pid_t left = static_cast<pid_t>(std::stol(launchtest::readFile(scratch / "pid")));
    EXPECT_EQ(kill(left, 0), 0);  // still running: the bound ended the wait
    // A cancel ends it too.
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancelRequested = 1;
    });
    // Neither the 60-second bound nor the end of the sleep is near when the cancel arrives after
    // half a second. The call then gives 0, and runResult takes the cancel code.
    EXPECT_EQ(waitForLeftRunning(60000, &hidden), 0);
    canceller.join();
    EXPECT_EQ(runResult, 28001u);
    kill(left, SIGKILL);
    releaseStartedProcess();
    waitpid(left, nullptr, 0);
}

TEST_F(Wait, CancelEndsWithTheCancelCode) {
    fs::path folder = scratch / "19" / "Temp";
    fs::path program = copySleep(folder, "setup.bin");
    // Started by run() and not by startProgram, so the wait has to find the program by folder and
    // name. Its 30 seconds reach far beyond the cancel at 1.5 seconds.
    pid_t child = run(program, "30");
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        cancelRequested = 1;
    });
    waitForProgram(systemPath(folder).c_str(), "setup.bin");
    canceller.join();
    EXPECT_EQ(runResult, 28001u);
    EXPECT_EQ(waitingForProgram, 1u);  // a cancel leaves it set
    stop(child);
}

}  // namespace
}  // namespace zbx
