// tests/replay/replay_test.cpp: recording and replaying runs, the virtual
// clock, the frame limit, frame capture, and refusing broken recordings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/clock.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "language/str.h"
#include "language/string_commands.h"
#include "language/system_commands.h"
#include "startup/replay/replay.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// An empty folder `name` in this process's scratch folder, which goes when
// the process ends.
std::string tempDir(const std::string& name) {
    // Built on the first call and shared by the later ones, so each test needs a folder name of
    // its own; a repeated name would wipe the files of the test before it.
    static const ScratchFolder scratch("kvreplay");
    const std::string dir = scratch.path() + "/" + name;
    // Clears what an earlier round of the same test left, for example under gtest's repeat option;
    // a folder that does not exist is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no error, so callers that depend on
    // the content check its size.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every file of a folder by name.
std::map<std::string, std::vector<uint8_t>> folder(const std::string& dir) {
    // The map sorts by name, so two folders compare equal whatever order the directory iterator
    // returns their entries in.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = readBytes(entry.path());
    return files;
}

void pushKey(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    // The key code is looked up from the scan code through the current keyboard layout, so both
    // fields of the event agree as they would for a real key press.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
}

void pushFocusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

void pushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

RecordingSink runWith(const kvRunOptions& options, kvMainRoutine main) {
    // The options must be in place before runMain starts the program. EXPECT is used because
    // gtest's ASSERT macros only work in functions that return void.
    const auto error = kvPrepareRun(options);
    EXPECT_FALSE(error) << *error;
    return runMain(main);
}

// --- the square program: moves by keys and by the clock ---------------------

bool strayKeys = false;  // replays push other keys, which must be ignored
// Where the square stood when squareProgram ended; the test compares these between the recorded
// run and the replays.
int squareX = 0, squareY = 0;

// Makes both kinds of recorded input visible in the picture: the keys decide where the square is,
// the clock decides the background colour and a small sideways shift. A replay that gets either of
// them wrong captures different frames.
void squareProgram() {
    Graphics(160, 120, 32, 2);
    SetBuffer(BackBuffer());
    const int32_t start = MilliSecs();
    int x = 10, y = 10;
    for (int frame = 1; frame <= 30; ++frame) {
        // A recorded run presses right and down, a replay left and up. If a replay listened to the
        // live events, the square would move the opposite way and end somewhere else.
        if (frame == 5) pushKey(strayKeys ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT, true);
        if (frame == 12) {
            pushKey(strayKeys ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT, false);
            pushKey(strayKeys ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN, true);
        }
        if (frame == 20) pushKey(strayKeys ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN, false);
        // Losing the focus lets go of the key held since frame 22.
        if (frame == 22) pushKey(strayKeys ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT, true);
        // In a replay the live focus loss comes three frames sooner than in the recorded run, so a
        // replay that heeded it would let go of the key too early.
        if (frame == (strayKeys ? 23 : 26)) pushFocusLost();
        if (KeyDown(205)) x += 4;
        if (KeyDown(203)) x -= 4;
        if (KeyDown(208)) y += 4;
        if (KeyDown(200)) y -= 4;
        // Waits of 1, 2 and 0 ms in turn keep the time from advancing evenly from frame to frame.
        Delay(frame % 3);
        const int32_t elapsed = MilliSecs() - start;
        ClsColor(0, 0, (elapsed / 3) % 256);
        Cls();
        Color(255, 255, 0);
        // The remainder moves the square by single milliseconds: 50 ms elapsed shifts it by 11, 51
        // ms by 12. The blue above changes only every 3 ms, so this catches smaller differences in
        // time.
        Rect(x + elapsed % 13, y, 16, 16);
        Flip(0);
    }
    squareX = x, squareY = y;
}

TEST(Replay, RecordedRunAndTwoReplaysCaptureTheSameFrames) {
    const std::string dir = tempDir("square");
    const std::string file = dir + "/square.kvr";
    std::vector<std::map<std::string, std::vector<uint8_t>>> captures;
    int recordedX = 0, recordedY = 0;
    for (int runNo = 0; runNo < 3; ++runNo) {
        // Run 0 records; runs 1 and 2 replay the file it wrote, so the order of the loop matters.
        kvRunOptions o;
        (runNo == 0 ? o.recordPath : o.replayPath) = file;
        o.captureDir = dir + "/run" + std::to_string(runNo);
        strayKeys = runNo > 0;
        squareX = squareY = 0;
        runWith(o, squareProgram);
        EXPECT_EQ(kvRunExitStatus(), 0) << "run " << runNo;
        if (runNo == 0) {
            // Right and down were held for about 7 + 4 and 8 frames.
            recordedX = squareX, recordedY = squareY;
            // Eleven frames to the right would end at 10 + 11 * 4 = 54. The bounds of 42 and 66
            // allow three frames either way, since on the real clock an event may be noticed a
            // little early or late. Down has the same slack below its 8 frames.
            EXPECT_GE(squareX, 10 + 8 * 4);
            EXPECT_LE(squareX, 10 + 14 * 4);
            EXPECT_GE(squareY, 10 + 5 * 4);
        }
        EXPECT_EQ(squareX, recordedX) << "run " << runNo;
        EXPECT_EQ(squareY, recordedY) << "run " << runNo;
        captures.push_back(folder(o.captureDir));
    }
    strayKeys = false;
    // One picture for each Flip of the program's 30 frames.
    ASSERT_EQ(captures[0].size(), 30u);
    // Without this check, the comparisons below would also hold if every capture showed the same
    // blank picture.
    EXPECT_NE(captures[0]["frame_000004.png"], captures[0]["frame_000030.png"]);
    // Compares names and bytes of the whole folders. EXPECT_TRUE keeps gtest from printing the
    // contents of the pictures when they differ.
    EXPECT_TRUE(captures[0] == captures[1]);
    EXPECT_TRUE(captures[0] == captures[2]);
}

// --- the virtual clock --------------------------------------------------------

std::vector<int32_t> clockReadings;
std::string dateTime;

void clockProgram() {
    Graphics(64, 48, 32, 2);
    // A reading returns the clock and then moves it on by 1 ms. So after 0 and 1 the clock stands
    // at 2, the Flip makes it 12, that reading leaves 13, and the delay of 100 gives 113.
    auto& r = clockReadings;
    r.push_back(MilliSecs());  // 0
    r.push_back(MilliSecs());  // +1 per reading
    Flip(0);
    r.push_back(MilliSecs());  // +10 per frame
    Delay(100);
    r.push_back(MilliSecs());
    // The clock stands at 114 here, so the first tick is due at 134, which is what the reading
    // after the wait returns.
    const int32_t timer = CreateTimer(50);  // a tick every 20 ms
    r.push_back(WaitTimer(timer));
    r.push_back(MilliSecs());  // at the tick
    // Moves the clock from 135 to 180, past the ticks at 154 and 174; the next wait reports both
    // at once.
    Delay(45);
    r.push_back(WaitTimer(timer));  // two ticks passed meanwhile
    FreeTimer(timer);
    dateTime = Str(CurrentDate()).str() + " " + Str(CurrentTime()).str();
}

TEST(Replay, VirtualClockMovesByFramesWaitsAndReadings) {
    kvRunOptions o;
    // In microseconds: each frame moves the clock by 10 ms.
    o.virtualStepUs = 10000;
    // The program only appends, so readings of an earlier round have to go first.
    clockReadings.clear();
    runWith(o, clockProgram);
    EXPECT_EQ(clockReadings, (std::vector<int32_t>{0, 1, 12, 113, 1, 134, 2}));
    // The whole run covers about 180 ms of virtual time, so the clock is still in its first
    // second.
    EXPECT_EQ(dateTime, "01 Jan 2000 00:00:00");

    // Without options the real clock is back.
    ASSERT_FALSE(kvPrepareRun({}));
    EXPECT_FALSE(kvClockVirtual());
    EXPECT_FALSE(kvClockSkipsWaits());
}

// --- the window's focus ---------------------------------------------------------

void pushFocusGained() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
}

// Full screen: losing the focus suspends the program until it comes back.
// The delay lets a recorded run read the platform's events in every frame.
void focusProgram() {
    Graphics(160, 120, 32, 1);
    for (int frame = 1; frame <= 10; ++frame) {
        // Both events are queued together, so a run that suspends finds the focus already on its
        // way back. A loss alone would leave it waiting.
        if (frame == 4) pushFocusLost(), pushFocusGained();
        Delay(4);
        Flip(0);
    }
}

TEST(Replay, OnlyRealTimeRunsAndTheirReplaysSuspendOnFocus) {
    // The cases share this file: the first writes it and the second replays it, so they must stay
    // in this order. The recording on the virtual clock goes to a name of its own.
    const std::string file = tempDir("focus") + "/focus.kvr";
    const struct {
        const char* name;
        // Fills in the options for one case. The lambdas below capture nothing, which lets them
        // convert to a plain function pointer.
        void (*set)(kvRunOptions&, const std::string& file);
        int suspends;  // for the focus; the end of the program is one more
    } cases[] = {
        {"recorded on the real clock", [](kvRunOptions& o, const std::string& f) { o.recordPath = f; }, 1},
        {"its replay", [](kvRunOptions& o, const std::string& f) { o.replayPath = f; }, 1},  // as recorded
        {"virtual clock", [](kvRunOptions& o, const std::string&) { o.virtualStepUs = 10000; }, 0},
        {"frame limit", [](kvRunOptions& o, const std::string&) { o.frameLimit = 100; }, 0},
        {"recorded on the virtual clock",
         [](kvRunOptions& o, const std::string& f) { o.recordPath = f + "2", o.virtualStepUs = 10000; }, 0},
        {"no options", [](kvRunOptions&, const std::string&) {}, 1},
    };
    for (const auto& c : cases) {
        kvRunOptions o;
        c.set(o, file);
        const RecordingSink sink = runWith(o, focusProgram);
        EXPECT_EQ(sink.suspends, c.suspends + 1) << c.name;
        EXPECT_EQ(kvRunExitStatus(), 0) << c.name;
    }
    // Takes the options of the last case out of force, so that later tests do not start with them.
    ASSERT_FALSE(kvPrepareRun({}));
}

// --- how a recorded run ends --------------------------------------------------

bool closeAtFrame3 = false;

// Has no way out of its own: the frame limit, the quit event or the end of the recording has to
// stop it.
void endlessProgram() {
    Graphics(64, 48, 32, 2);
    for (int frame = 1;; ++frame) {
        if (closeAtFrame3 && frame == 3) pushQuit();
        MilliSecs();
        Flip(0);
    }
}

TEST(Replay, ReplayEndsWhereTheRecordedRunWasEnded) {
    struct Case {
        const char* name;
        uint32_t frameLimit;
        bool close;
        uint32_t frames;  // 0: wherever the close was read
    };
    const Case cases[] = {
        {"frame limit", 7, false, 7},
        {"window closed", 0, true, 0},
    };
    const std::string dir = tempDir("end");
    for (const Case& c : cases) {
        kvRunOptions rec;
        rec.recordPath = dir + "/end.kvr";
        rec.frameLimit = c.frameLimit;
        closeAtFrame3 = c.close;
        runWith(rec, endlessProgram);
        const uint32_t recorded = kvRunFrames();
        // When the window is closed, the frame in which the quit is noticed is not fixed, so only
        // the lower bound below applies.
        if (c.frames) {
            EXPECT_EQ(recorded, c.frames) << c.name;
        }
        EXPECT_GE(recorded, 3u) << c.name;

        kvRunOptions play;
        play.replayPath = rec.recordPath;
        // The replay gets neither a quit event nor a frame limit, so nothing but the recording can
        // end the endless loop.
        closeAtFrame3 = false;
        testing::internal::CaptureStderr();
        runWith(play, endlessProgram);
        // A replay that strays from its recording reports it on stderr, so silence shows that it
        // followed the recording to its end.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(kvRunFrames(), recorded) << c.name;
        EXPECT_EQ(kvRunExitStatus(), 0) << c.name;
    }
}

// --- a replay that goes another way is reported once ------------------------

int readsPerFrame = 1;

// Makes a set number of clock readings in each of five frames. Changing readsPerFrame between
// recording and replay makes the two runs ask for different things.
void readingProgram() {
    Graphics(64, 48, 32, 2);
    for (int frame = 0; frame < 5; ++frame) {
        for (int i = 0; i < readsPerFrame; ++i) MilliSecs();
        Flip(0);
    }
}

TEST(Replay, MismatchIsReportedOnceWithTheFrame) {
    const std::string file = tempDir("mismatch") + "/reads.kvr";
    kvRunOptions rec;
    rec.recordPath = file;
    readsPerFrame = 1;
    runWith(rec, readingProgram);

    kvRunOptions play;
    play.replayPath = file;
    // The second reading in frame 0 has no counterpart in the recording, so the runs part at once.
    // The four later frames would differ as well, which puts the single report to the test.
    readsPerFrame = 2;
    testing::internal::CaptureStderr();
    runWith(play, readingProgram);
    const std::string err = testing::internal::GetCapturedStderr();
    // Put back because the test of broken recordings records with the same program.
    readsPerFrame = 1;
    EXPECT_NE(err.find("went another way at frame 0"), std::string::npos) << err;
    // The first and the last occurrence are at the same place, so there is only one. The line
    // above rules out that both searches found nothing.
    EXPECT_EQ(err.find("went another way"), err.rfind("went another way")) << err;
    // Status 3 marks a replay that left its recording; a replay that follows it ends with 0.
    EXPECT_EQ(kvRunExitStatus(), 3);
}

// --- busy-waits ------------------------------------------------------------------

int64_t spins = 0;

// Spins on the clock for 30 ms without opening a window or drawing a frame. The number of turns
// depends on the machine's speed, so only the recorded readings can reproduce it.
void busyWaitProgram() {
    spins = 0;
    const int32_t until = MilliSecs() + 30;
    while (MilliSecs() - until < 0) ++spins;
}

TEST(Replay, BusyWaitReplaysWithASmallRecording) {
    const std::string file = tempDir("busy") + "/busy.kvr";
    kvRunOptions rec;
    rec.recordPath = file;
    runWith(rec, busyWaitProgram);
    const int64_t recorded = spins;
    // Gives the size limit its meaning: a thousand readings stored as 4 bytes each would already
    // take 4000 bytes, twice what is allowed.
    ASSERT_GT(recorded, 1000);
    EXPECT_LT(fs::file_size(file), 2000u);  // repeats of one value are counted, not stored

    kvRunOptions play;
    play.replayPath = file;
    runWith(play, busyWaitProgram);
    EXPECT_EQ(spins, recorded);
    EXPECT_EQ(kvRunExitStatus(), 0);
}

// --- broken recordings ---------------------------------------------------------

TEST(Replay, BrokenRecordingsAreRefusedWithAClearMessage) {
    const std::string dir = tempDir("broken");
    const std::string good = dir + "/good.kvr";
    kvRunOptions rec;
    rec.recordPath = good;
    runWith(rec, readingProgram);
    const std::vector<uint8_t> bytes = readBytes(good);
    // The edits below index and cut at fixed places in the first part of the file, so it must be
    // long enough for them.
    ASSERT_GT(bytes.size(), 40u);

    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    // Makes an edit that writes the format version, which sits in bytes 8 and 9 behind the 8 bytes
    // of the magic, low byte first: 258 would be stored as 2, 1.
    const auto version = [](uint16_t v) {
        return [v](std::vector<uint8_t>& b) { b[8] = uint8_t(v), b[9] = uint8_t(v >> 8); };
    };
    // The header takes 20 bytes, so byte 20 is the type of the first record. Each edit damages one
    // thing, and the message must name that damage and not just say that the file is bad.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "is not a Korvo recording"},
        {"other file", [](auto& b) { b[0] = 'X'; }, "is not a Korvo recording"},
        {"cut in the header", [](auto& b) { b.resize(12); }, "is truncated"},
        {"older format", version(kReplayFormatVersion - 1), "was recorded by an older build"},
        {"newer format", version(kReplayFormatVersion + 1), "was recorded by a newer build"},
        {"cut in a record", [](auto& b) { b.resize(b.size() / 2 + 3); }, "is truncated"},
        {"no end record", [](auto& b) { b.resize(b.size() - 11); }, "is truncated"},
        {"cut in the last bytes of an event",
         [](auto& b) {
             // Keeps the header alone and starts one event record. Type, frame, pass and event
             // need 1 + 6 + 34 = 41 bytes but get 37, so the file stops 4 bytes short, inside the
             // event.
             b.resize(20);
             b.push_back('E');
             b.resize(b.size() + 6 + 30);  // frame, pass, and 30 of the event's 34 bytes
         },
         "is truncated"},
        {"changed value", [](auto& b) { b[20 + 7] ^= 0x40; }, "is corrupt (checksum mismatch"},
        {"unknown record", [](auto& b) { b[20] = 'Q'; }, "is corrupt (unknown record at byte 20)"},
        {"bytes after the end", [](auto& b) { b.push_back(0); }, "is corrupt (data after the end"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy of the good recording, so the damage does not add
        // up.
        std::vector<uint8_t> broken = bytes;
        c.edit(broken);
        const std::string path = dir + "/broken.kvr";
        writeBytes(path, broken);
        kvRunOptions play;
        play.replayPath = path;
        const auto error = kvPrepareRun(play);
        // Has to be an ASSERT: the next line dereferences the error, which is only allowed when
        // there is one.
        ASSERT_TRUE(error) << c.name;
        EXPECT_NE(error->find(c.message), std::string::npos) << c.name << ": " << *error;
        // A refused recording must not leave replaying switched on for whatever runs next.
        EXPECT_FALSE(kvReplaying()) << c.name;
    }
}

TEST(Replay, KorvoRefusesBadRunSetUpsBeforeStarting) {
    const std::string dir = tempDir("cli");
    // A bare header with no records behind it. The version is judged first, so the answer is about
    // the older build and not about missing data.
    std::vector<uint8_t> old(20, 0);
    std::copy(kReplayMagic, kReplayMagic + 8, old.begin());
    old[8] = uint8_t(kReplayFormatVersion - 1);
    writeBytes(dir + "/old.kvr", old);
    // A regular file, so the folder plain/frames asked for below cannot be created inside it.
    writeBytes(dir + "/plain", {1});

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        const char* message;
    };
    // Exit code 1 stands for a set-up that cannot be used, 2 for an option that cannot be
    // understood. The last case passes the option through the KORVO_RUN variable and must be
    // refused just as on the command line.
    const Case cases[] = {
        {{"--kv-replay=" + dir + "/old.kvr", "prog.kvi"}, {}, 1, "recorded by an older build"},
        {{"--kv-capture=" + dir + "/plain/frames", "prog.kvi"}, {}, 1, "cannot write to the capture folder"},
        {{"--kv-frames=0", "prog.kvi"}, {}, 2, "--kv-frames takes a whole number"},
        {{"--kv-bogus", "prog.kvi"}, {}, 2, "unknown run option --kv-bogus"},
        {{"prog.kvi"}, {"KORVO_RUN=--kv-replay=" + dir + "/old.kvr"}, 1, "recorded by an older build"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{KV_KORVO_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = runProcess(argv, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// --- options --------------------------------------------------------------------

TEST(Replay, RunOptionsAreTakenFromTheFrontOnly) {
    std::vector<std::string> args{"--kv-record=a.kvr", "--kv-virtual-clock=20", "--kv-frames=9",
                                  "--kv-capture=out", "--kv-capture-frames=1,5,10-20", "prog.kvi", "--kv-frames=3", "x"};
    kvRunOptions o;
    ASSERT_FALSE(kvTakeRunOptions(args, o, false));
    // The options taken are removed from the arguments. Reading stops at the program's name, so
    // the second --kv-frames stays for the program and the limit remains 9.
    EXPECT_EQ(args, (std::vector<std::string>{"prog.kvi", "--kv-frames=3", "x"}));
    EXPECT_EQ(o.recordPath, "a.kvr");
    // The option is given in milliseconds and kept in microseconds.
    EXPECT_EQ(o.virtualStepUs, 20000);
    EXPECT_EQ(o.frameLimit, 9u);
    EXPECT_EQ(o.captureDir, "out");
    // A single frame becomes a range that starts and ends with it, so 5 is stored as {5, 5}.
    EXPECT_EQ(o.captureFrames, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {5, 5}, {10, 20}}));

    kvRunOptions d;
    std::vector<std::string> plain{"--kv-virtual-clock"};
    ASSERT_FALSE(kvTakeRunOptions(plain, d, false));
    // Without a value the step is a sixtieth of a second, rounded to whole microseconds.
    EXPECT_EQ(d.virtualStepUs, 16667);

    // In turn: no file name, a step of zero, a word for a number, a negative limit, a word again,
    // a range that runs backwards and an empty entry in a list.
    for (const char* bad : {"--kv-record", "--kv-virtual-clock=0", "--kv-virtual-clock=fast", "--kv-frames=-1",
                            "--kv-capture-every=x", "--kv-capture-frames=5-2", "--kv-capture-frames=1,,2"}) {
        std::vector<std::string> a{bad};
        kvRunOptions b;
        EXPECT_TRUE(kvTakeRunOptions(a, b, false)) << bad;
    }
}


// --- scripted input ------------------------------------------------------------

std::vector<std::string> scriptSeen;

// Writes one line per frame with the pointer's place and the keys and clicks seen, so a whole run
// can be compared as text. Frames count from 0, as in the script.
void scriptProgram() {
    Graphics(160, 120, 32, 2);
    SetBuffer(BackBuffer());
    for (int frame = 0; frame < 24; ++frame) {
        std::string line = std::to_string(frame) + ":" + std::to_string(MouseX()) + "," + std::to_string(MouseY());
        if (MouseHit(1)) line += " hit";
        if (KeyDown(57)) line += " space";
        while (const int c = GetKey()) line += " " + std::string(1, char(c));
        scriptSeen.push_back(line);
        Flip(0);
    }
}

TEST(Replay, ScriptedInputArrivesAtItsFramesAndReplaysFromTheRecording) {
    const std::string dir = tempDir("script");
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a run opens it.
    std::ofstream(dir + "/in.kvi") << "# a pointer, a click, a key and typing\n"
                                      "3 move 40 30\n5 click\n8 key 57\n12 type Hi 7\n22 key 28\n";
    std::vector<std::vector<std::string>> seen;
    for (int runNo = 0; runNo < 2; ++runNo) {
        kvRunOptions o;
        // Only the first run gets the script. The second has just the recording, so any input it
        // sees must have been stored there.
        if (runNo == 0) o.inputScriptPath = dir + "/in.kvi", o.recordPath = dir + "/run.kvr";
        else o.replayPath = dir + "/run.kvr";
        o.virtualStepUs = 10000;
        scriptSeen.clear();
        runWith(o, scriptProgram);
        EXPECT_EQ(kvRunExitStatus(), 0) << "run " << runNo;
        seen.push_back(scriptSeen);
    }
    ASSERT_EQ(seen[0].size(), 24u);
    EXPECT_NE(seen[0][2].substr(2), ":40,30");
    EXPECT_EQ(seen[0][3], "3:40,30");
    EXPECT_EQ(seen[0][5], "5:40,30 hit");
    // The word comes from KeyDown; the two blanks after it are the separator and the space
    // character that GetKey returned.
    EXPECT_EQ(seen[0][8], "8:40,30 space  ");
    // A typed capital arrives as a small letter. The characters come four frames apart, at 12, 16
    // and 20, which would put the final 7 at frame 24, after the program's last frame.
    EXPECT_EQ(seen[0][12], "12:40,30 h");
    EXPECT_EQ(seen[0][16], "16:40,30 i");
    EXPECT_EQ(seen[0][20], "20:40,30 space  ");  // the space bar types a space
    EXPECT_EQ(seen[0][22], "22:40,30 \r");       // Return types its control character
    EXPECT_EQ(seen[1], seen[0]);
}

TEST(Replay, BrokenInputScriptsAreRefusedNamingTheLine) {
    const std::string dir = tempDir("badscript");
    const std::pair<const char*, const char*> cases[] = {
        {"5 fly 1\n", "line 1: unknown action fly"},
        {"\n# fine\nten move 1 2\n", "line 3: a line starts with a frame number"},
        {"4 move 1\n", "line 1: move X Y"},
        {"4 click 9\n", "line 1: mouse buttons are 1 to 5"},
        {"4 key 300\n", "line 1: keys are scan codes 1 to 255"},
        {"4 type a-b\n", "line 1: type takes letters, digits and spaces"},
    };
    for (const auto& [text, message] : cases) {
        std::ofstream(dir + "/bad.kvi") << text;
        kvRunOptions o;
        o.inputScriptPath = dir + "/bad.kvi";
        const auto error = kvPrepareRun(o);
        ASSERT_TRUE(error) << text;
        EXPECT_NE(error->find(message), std::string::npos) << *error;
    }
    kvRunOptions both;
    both.inputScriptPath = dir + "/bad.kvi", both.replayPath = dir + "/x.kvr";
    EXPECT_TRUE(kvPrepareRun(both));
    kvRunOptions missing;
    missing.inputScriptPath = dir + "/none.kvi";
    EXPECT_TRUE(kvPrepareRun(missing));
    // Empty options are accepted after all the refusals, and leave no run set up for later tests.
    EXPECT_FALSE(kvPrepareRun(kvRunOptions{}));
}

}  // namespace
