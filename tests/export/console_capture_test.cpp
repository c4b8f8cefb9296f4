// The console-capture runner: output and end events on the creating thread,
// carriage-return pairs, programs that fail to start, stop requests.
#include "export/console_capture.h"
#include "export_fixture.h"

#include "../support/wait_until.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using tavolix::test::WaitUntil;

using namespace tavolix;
using namespace tavolix::test;

namespace {

// What the events of one run delivered, in order, all on the test's thread.
struct Events {
    // Runs of consecutive output chunks collapse into one "chunk" entry, so order shows the phases
    // rather than how the pipe happened to split the output.
    std::vector<std::string> order;
    std::string chunks;
    std::string all;
    std::vector<int> numbers;
    // Set if any callback runs on a thread other than the one that called Run.
    bool offThread = false;
    bool ended = false;
    QObject* endSender = nullptr;

    // Create takes the number, the program, its arguments, the shown text, and then callbacks for
    // the end, each output chunk and the whole output. The callbacks capture this, so the Events
    // must outlive the run.
    TRunConsoleAndCaptureThread* Run(int number, const std::string& program,
                                     std::vector<std::string> args) {
        const auto mainThread = QThread::currentThread();
        return TRunConsoleAndCaptureThread::Create(
            number, program, std::move(args), "shown text",
            [this, mainThread](QObject* sender, int n) {
                offThread |= QThread::currentThread() != mainThread;
                order.push_back("end");
                numbers.push_back(n);
                endSender = sender;
                ended = true;
            },
            [this, mainThread](QObject*, int n, const std::string& data) {
                offThread |= QThread::currentThread() != mainThread;
                if (order.empty() || order.back() != "chunk") {
                    order.push_back("chunk");
                }
                numbers.push_back(n);
                chunks += data;
            },
            [this, mainThread](QObject*, int n, const std::string& data) {
                offThread |= QThread::currentThread() != mainThread;
                order.push_back("all");
                numbers.push_back(n);
                all = data;
            });
    }
};

} // namespace

// printf writes "\r\r\n" pairs. The whole output expects "\r\n", so the runner collapses each
// pair, and the joined chunks equal that same collapsed text.
TEST(ConsoleCapture, OutputChunksThenWholeOutputThenEnd) {
    Events e;
    TRunConsoleAndCaptureThread* started =
        e.Run(7, "/usr/bin/printf", {"line 1\\r\\r\\nline 2\\r\\r\\n%s", "and error"});
    // The QPointer turns null once the runner deletes itself, which the test waits for after the
    // end event.
    QPointer<TRunConsoleAndCaptureThread> runner = started;
    ASSERT_EQ(runner->InternalNumber, 7);
    ASSERT_EQ(runner->Parameters, "shown text");
    ASSERT_TRUE(WaitUntil([&] { return e.ended; }));
    EXPECT_EQ(e.all, "line 1\r\nline 2\r\nand error");
    EXPECT_EQ(e.chunks, e.all);
    EXPECT_EQ(e.order, (std::vector<std::string>{"chunk", "all", "end"}));
    for (int n : e.numbers) {
        EXPECT_EQ(n, 7);
    }
    EXPECT_FALSE(e.offThread);
    EXPECT_EQ(e.endSender, started);
    // It releases itself after its end event.
    EXPECT_TRUE(WaitUntil([&] { return runner.isNull(); }, 5000));
}

TEST(ConsoleCapture, StandardErrorIsCapturedAndOutputJustBeforeTheEndIsKept) {
    Events e;
    // 300 000 bytes, more than a pipe holds, the last of them written as the program ends.
    e.Run(1, "/bin/sh",
          {"-c", "head -c 300000 /dev/zero | tr '\\0' x; echo ' to error' >&2; printf END"});
    ASSERT_TRUE(WaitUntil([&] { return e.ended; }));
    EXPECT_EQ(e.all.size(), 300000u + 10u + 3u);
    EXPECT_EQ(e.all.substr(300000), " to error\nEND");
}

TEST(ConsoleCapture, ArgumentsReachTheProgramAsTheyAre) {
    ScratchDir d;
    Events e;
    const std::string marker = d / "ran";
    // Shell quoting, separators and substitutions would create the marker file if a shell saw
    // them. The program prints them unchanged as one argument, and no marker appears.
    const std::string tricky =
        "a b; touch " + marker + " & $(touch " + marker + ") `touch " + marker + "` 'q\" %s \\ *";
    e.Run(1, "/usr/bin/printf", {"[%s]", tricky});
    ASSERT_TRUE(WaitUntil([&] { return e.ended; }));
    EXPECT_EQ(e.all, "[" + tricky + "]");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ConsoleCapture, NothingToRunOrAProgramThatCannotStartStillEnds) {
    // An empty name, a missing path and a folder each give only an end event that still carries
    // the run's number.
    for (const std::string& program :
         {std::string(), std::string("/no/such/encoder"), std::string("/etc")}) {
        Events e;
        e.Run(3, program, {"-y"});
        ASSERT_TRUE(WaitUntil([&] { return e.ended; })) << program;
        EXPECT_EQ(e.order, (std::vector<std::string>{"end"})) << program;
        EXPECT_EQ(e.numbers, (std::vector<int>{3}));
    }
}

// With no output there is neither a chunk nor a whole-output event, only the end.
TEST(ConsoleCapture, ProgramWithoutOutputGivesNoWholeOutputEvent) {
    Events e;
    e.Run(2, "/bin/true", {});
    ASSERT_TRUE(WaitUntil([&] { return e.ended; }));
    EXPECT_EQ(e.order, (std::vector<std::string>{"end"}));
}

TEST(ConsoleCapture, StopEndsTheProgramAndSkipsTheOutputEvents) {
    Events e;
    QElapsedTimer t;
    t.start();
    QPointer<TRunConsoleAndCaptureThread> runner =
        e.Run(4, "/bin/sh", {"-c", "echo started; exec sleep 30"});
    ASSERT_TRUE(WaitUntil([&] { return !e.chunks.empty(); }));
    // Sent after the first chunk. The end must arrive within 5 s despite the 30 s sleep, and no
    // whole-output event is sent.
    runner->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return e.ended; }, 5000));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(e.order, (std::vector<std::string>{"chunk", "end"}));
}

TEST(ConsoleCapture, TwoRunsSideBySide) {
    Events a, b;
    // The first run finishes later. Each run must keep its own number and its own output.
    a.Run(1, "/bin/sh", {"-c", "sleep 0.3; echo first"});
    b.Run(2, "/bin/sh", {"-c", "echo second"});
    ASSERT_TRUE(WaitUntil([&] { return a.ended && b.ended; }));
    EXPECT_EQ(a.all, "first\n");
    EXPECT_EQ(b.all, "second\n");
    EXPECT_EQ(a.numbers.back(), 1);
    EXPECT_EQ(b.numbers.back(), 2);
}

TEST(ConsoleCapture, RunnerDestroyedEarlyEndsItsProgramWithoutEvents) {
    Events e;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TRunConsoleAndCaptureThread> runner(e.Run(5, "/bin/sleep", {"30"}));
    QThread::msleep(100);
    // Deleting the runner before its program ends must stop the program well within the 30 s
    // sleep. Even after pending events are processed, no end callback arrives.
    runner.reset(); // what an owner going away early does
    EXPECT_LT(t.elapsed(), 10000);
    QApplication::processEvents();
    EXPECT_FALSE(e.ended);
}
