// The error path and the clock as the layers below the host see them: what
// reaches the installed reporter, and what the record/replay tap hands over.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/report.h"
#include "core/runtime.h"
#include "support/error_of.h"

namespace {

class RecordingReporter final : public kvReporter {
public:
    std::vector<std::string> heard;
    bool goOn = true;

    void seriousError(const char* text) override { heard.push_back(std::string("error ") + text); }
    void log(const char* text) override { heard.push_back(std::string("log ") + text); }
    bool idle() override {
        heard.push_back("idle");
        return goOn;
    }
    void statement(intptr_t, intptr_t) override {}
    void enter(intptr_t, intptr_t, intptr_t) override {}
    void leave() override {}
    bool stop() override { return goOn; }
    void setTitle(const std::string&, const std::string&) override {}
    const std::string& commandLine() const override { return line; }
    uint32_t windowId() const override { return 0; }

private:
    std::string line;
};

// Installs a reporter for one test.
struct Installed {
    explicit Installed(kvReporter* r) { kvSetReporter(r); }
    ~Installed() { kvSetReporter(nullptr); }
};

}  // namespace

TEST(Reporter, ErrorsAndEndsReachItOnlyWhileInstalled) {
    RecordingReporter r;
    {
        Installed in(&r);
        EXPECT_EQ(errorOf([] { kvRuntimeError("Stream does not exist"); }), "Stream does not exist");
        EXPECT_EQ(errorOf([] { kvQuietEnd(); }), "");
        EXPECT_EQ(errorOf([] { kvLog("hello"); }), "no error");
        EXPECT_EQ(errorOf([] { kvIdleOrEnd(); }), "no error");
        r.goOn = false;  // the window was closed
        EXPECT_EQ(errorOf([] { kvIdleOrEnd(); }), "");
    }
    EXPECT_EQ(r.heard, (std::vector<std::string>{"error Stream does not exist", "log hello", "idle", "idle"}));

    // Outside a run: errors still throw, nothing is heard, idling goes on.
    r.heard.clear();
    EXPECT_EQ(kvReporterOrNull(), nullptr);
    EXPECT_EQ(errorOf([] { kvRuntimeError("Out of memory"); }), "Out of memory");
    EXPECT_EQ(errorOf([] { kvIdleOrEnd(); }), "no error");
    kvLog("dropped");
    EXPECT_TRUE(r.heard.empty());
}

namespace {

class ScriptedTap final : public kvClockTap {
public:
    std::vector<int32_t> replayed;  // MilliSecs readings still to hand back
    std::vector<int32_t> recorded;
    int32_t recordedSeed = 0;

    bool replayReading(kvReading kind, int32_t* values, int count) override {
        if (kind != kvReading::MilliSecs || replayed.empty()) return false;
        values[0] = replayed.front();
        replayed.erase(replayed.begin());
        return true;
    }
    void recordReading(kvReading kind, const int32_t* values, int count) override {
        if (kind == kvReading::MilliSecs) recorded.push_back(values[0]);
    }
    bool replaying() const override { return !replayed.empty(); }
    int32_t seed() const override { return recordedSeed; }
};

}  // namespace

TEST(ClockTap, ReplayedReadingsWinAndOwnReadingsAreRecorded) {
    ScriptedTap tap;
    tap.replayed = {1234, -5};
    tap.recordedSeed = 77;
    kvClockSetVirtual(1000);
    kvClockResetVirtual();
    kvClockSetTap(&tap);
    EXPECT_TRUE(kvClockSkipsWaits());
    EXPECT_EQ(kvClockInitialSeed(), 77);
    EXPECT_EQ(kvClockMilliSecs(), 1234);
    EXPECT_EQ(kvClockMilliSecs(), -5);
    EXPECT_TRUE(tap.recorded.empty());  // replayed readings are not recorded again
    // The replay is used up: the virtual clock reads (and moves by 1 ms per
    // reading), and each reading goes to the tap.
    EXPECT_EQ(kvClockMilliSecs(), 0);
    EXPECT_EQ(kvClockMilliSecs(), 1);
    EXPECT_EQ(tap.recorded, (std::vector<int32_t>{0, 1}));

    kvClockSetTap(nullptr);
    tap.recordedSeed = 0;
    EXPECT_EQ(kvClockInitialSeed(), 4660);  // the default first random state
    EXPECT_EQ(kvClockMilliSecs(), 2);
    EXPECT_EQ(tap.recorded.size(), 2u);
    kvClockSetVirtual(0);
}

// Library messages from other threads wait for the program thread, go out
// before its next log line or idle, in order, and a flood is cut to 256
// lines and one line that counts the rest.
TEST(Reporter, MessagesFromOtherThreadsWaitForTheProgramThread) {
    RecordingReporter r;
    Installed in(&r);
    std::thread([] {
        kvLogFromAnyThread("FFmpeg: one");
        kvLogFromAnyThread("FFmpeg: two");
    }).join();
    EXPECT_TRUE(r.heard.empty());
    kvLog("mine");
    EXPECT_EQ(r.heard, (std::vector<std::string>{"log FFmpeg: one", "log FFmpeg: two", "log mine"}));

    r.heard.clear();
    std::thread([] {
        for (int i = 0; i < 300; ++i) kvLogFromAnyThread(("line " + std::to_string(i)).c_str());
    }).join();
    kvIdleOrEnd();
    ASSERT_EQ(r.heard.size(), 256u + 2u);
    EXPECT_EQ(r.heard[255], "log line 255");
    EXPECT_EQ(r.heard[256], "log (44 more library messages dropped)");
    EXPECT_EQ(r.heard[257], "idle");
    r.heard.clear();
    kvSendWaitingLogs();
    EXPECT_TRUE(r.heard.empty());
}
