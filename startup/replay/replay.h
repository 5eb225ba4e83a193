// startup/replay/replay.h: deterministic runs. A run can be recorded (every input
// event with the frame and pump pass in which the program saw it, every
// clock reading, the random seed) into a small versioned file, replayed from
// such a file with real input ignored, run on the virtual clock, ended after
// a number of frames, and have frames saved as PNG pictures.
//
// Options reach the runtime as leading words of the command line, before
// the program's own arguments, and the program never sees them; the
// environment variable KORVO_RUN may hold more (the command line wins):
//   --kv-record=FILE          record the run into FILE
//   --kv-replay=FILE          replay FILE
//   --kv-virtual-clock[=MS]   virtual clock, MS per frame (default 1000/60)
//   --kv-frames=N             end the run after N frames (Flips)
//   --kv-capture=DIR          save frames as DIR/frame_NNNNNN.png
//   --kv-capture-every=N      ... every Nth frame (default: every frame)
//   --kv-capture-frames=LIST  ... the frames listed, e.g. 1,5,10-20
//   --kv-input=FILE           feed the scripted input of FILE (below) as if
//                             it came from the devices; it is recorded like
//                             real input, so a scripted run can be recorded
//                             and replayed
//
// Input script, one line per action, '#' starts a comment:
//   FRAME move X Y        the pointer moves to (X, Y) in graphics pixels
//   FRAME click [B]       mouse button B (default 1) down, up two frames later
//   FRAME down B | up B   mouse button B goes down / up
//   FRAME key K           key K (scan code) down, up two frames later; letters,
//                         digits, Space, Return, Backspace, Tab and Esc type
//                         their character for GetKey
//   FRAME keydown K | keyup K
//   FRAME type TEXT       letters, digits and spaces typed, one every 4 frames
//   FRAME end             the run is asked to end
// Actions are delivered at the first pass of the pump in frame FRAME (the
// number of Flips before it), in file order.
//
// Under --kv-virtual-clock, --kv-frames or --kv-replay the window's real
// focus changes are dropped: another window opening on the same display
// never suspends a full-screen program, and such a run neither records nor
// reacts to them. A focus change in a recording still replays as recorded
// (a full-screen program is suspended and resumed where it was).
//
// Recording file, little endian:
//   header: "KVREPLAY", u16 format version, u16 0, u32 virtual clock step in
//           microseconds (0: real clock), i32 initial random state
//   records: u8 tag, u32 frame, u16 pump pass within the frame, then
//     'E' one input event (u8 type, u8 repeat, i32 device, i32 code, i32 x,
//         i32 y, f32 value, i16 plainChar, i16 shiftChar, 8 bytes text)
//     'M' MilliSecs (i32)    'T' WaitTimer ticks (i32)
//     'C' calendar (i32 year-1900, month 0-11, day, hour, minute, second)
//     'R' the reading before, in the same frame, repeated (u32) more times
//     'X' the run was asked to end (window closed, frame limit)
//     'Z' end of file: u32 FNV-1a checksum of every byte before this record
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class gxHost;

inline constexpr char kReplayMagic[9] = "KVREPLAY";
inline constexpr uint16_t kReplayFormatVersion = 1;

struct kvRunOptions {
    std::string recordPath;
    std::string replayPath;
    int64_t virtualStepUs = 0;  // 0: real clock
    uint32_t frameLimit = 0;    // 0: none
    std::string captureDir;
    uint32_t captureEvery = 0;
    std::vector<std::pair<uint32_t, uint32_t>> captureFrames;  // inclusive ranges
    std::string inputScriptPath;

    bool any() const {
        return !recordPath.empty() || !replayPath.empty() || virtualStepUs || frameLimit || !captureDir.empty() ||
               !inputScriptPath.empty();
    }
};

// Takes the leading --kv- words out of args; the words of KORVO_RUN (when
// readEnvironment) come first. Returns the error for a malformed option.
std::optional<std::string> kvTakeRunOptions(std::vector<std::string>& args, kvRunOptions& out,
                                            bool readEnvironment = true);

// For a program's main(): takes the run options from the leading words of
// args and sets up the run. On a bad option or a failed set-up prints the
// reason after "<program>: " and returns the exit status to end with;
// returns -1 when the program may run.
int kvSetUpRun(std::vector<std::string>& args, const std::string& program);

// Sets up the next run: reads and checks a replay, creates a recording,
// checks that the capture folder can be written. Returns the error text,
// after which nothing is set up. Options without any() clear the set-up.
std::optional<std::string> kvPrepareRun(const kvRunOptions& options);

// The run's lifecycle: Execute calls these around the program.
void kvRunBegin(gxHost& host);
void kvRunEnd();
// 0, or 3 after a replay that went another way than the recording or a
// capture or recording that could not be written.
int kvRunExitStatus();
// Frames shown since the run began.
uint32_t kvRunFrames();
// True while a replay runs.
bool kvReplaying();
