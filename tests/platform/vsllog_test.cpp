#include "platform/vsllog.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/tempdir.h"

// Lines logged from several threads at once reach standard error whole, the
// long ones (formatted outside the stack buffer) too.
TEST(VslLog, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 8, kLines = 300;
    TempDir       dir;
    std::string   path  = dir.file("stderr.txt");
    fflush(stderr);
    int           saved = dup(2);
    FILE*         out   = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    dup2(fileno(out), 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; i++) {
                int width = (i % 7 == 0) ? 3000 : 10 + (i * 37) % 200;
                vslLog("thread %d line %d %s end\n", t, i, std::string((size_t)width, (char)('a' + t)).c_str());
            }
        });
    for (std::thread& th : threads)
        th.join();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(out);

    std::istringstream in(readFile(path));
    std::string        line;
    int                count = 0;
    std::vector<int>   next(kThreads, 0);
    while (std::getline(in, line)) {
        int t = -1, i = -1, n = 0;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d %n", &t, &i, &n), 2) << line.substr(0, 80);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "lines of one thread out of order";
        int width = (i % 7 == 0) ? 3000 : 10 + (i * 37) % 200;
        EXPECT_EQ(line.substr((size_t)n), std::string((size_t)width, (char)('a' + t)) + " end") << t << " " << i;
        count++;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// A log file that cannot be made is said on standard error, once, and the
// lines still go there.
TEST(VslLog, ALogFileThatCannotBeMadeIsSaidOnce)
{
    TempDir           dir;
    const std::string notAFolder = dir.write("file", "x") + "/";
    const std::string path       = dir.file("stderr.txt");
    fflush(stderr);
    int   saved = dup(2);
    FILE* out   = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    dup2(fileno(out), 2);
    vslLogOpenIn(notAFolder.c_str());
    vslLogOpenIn(notAFolder.c_str());
    vslLog("a line\n");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(out);
    const std::string text = readFile(path);
    const std::string want = "log: cannot write " + notAFolder + "OpenVastrel.log (Not a directory): the log goes to standard error only\n";
    EXPECT_EQ(text, want + "a line\n");
}

// The log file is made afresh at each start and every line is in it at once:
// a process that ends without flushing anything leaves its lines there.
TEST(VslLog, TheFileStartsEmptyAndHoldsEachLineAtOnce)
{
    TempDir dir;
    dir.write("OpenVastrel.log", "a line of the run before\n");
    EXPECT_EXIT(
        {
            vslLogOpenIn((dir.path() + "/").c_str());
            vslLog("first %d\n", 1);
            vslLog("second\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(dir.file("OpenVastrel.log")), "first 1\nsecond\n");
}
