// startup/replay/replay.cpp: recording, replay, the frame limit and frame capture.
// Recording and replay stand in front of the input sink as the host's input
// filter. Both count the passes of the event pump within each frame, so an
// event is replayed in the same pass in which the program first saw it.
// While either runs the input system hears of no pump pass, so that every
// input query makes one (the input system otherwise skips passes by real
// time, which no replay could repeat); such a pass reads the platform's
// events only every 3 ms, which keeps it cheap without making it depend on
// time: a pass that reads nothing still counts.
#include "startup/replay/replay.h"

#include <FreeImage.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/clock.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "host/gxhost.h"
#include "host/input_event.h"
#include "startup/command_line.h"
#include "startup/replay/input_script.h"

namespace {

// The 32-bit FNV-1a starting value and multiplier. The start value belongs to a fresh sum alone; a
// sum carried on from earlier bytes takes its place in fnv.
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
// 8 bytes of magic, 2 of version, 2 of zero, 4 of clock step and 4 of seed: 20. kvPrepareRun
// writes exactly these before any record.
constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordHead = 7;    // tag, frame, pass
// 1 + 1 for type and repeat, 4 * 4 for the i32 fields, 4 for the float's bits, 2 + 2 for the
// characters and 8 of text: 34. parseReplay checks for this many bytes once and then reads without
// further checks.
constexpr size_t kEventSize = 34;   // as writeEvent writes it
constexpr int64_t kDefaultStepUs = 16667;  // 60 frames a second

// Takes the sum so far, so hashing a file in pieces gives the same result as hashing it whole.
// Writer::flush does the first, parseReplay the second.
uint32_t fnv(uint32_t sum, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) sum = (sum ^ p[i]) * kFnvPrime;
    return sum;
}

// --- the file's records --------------------------------------------------------

struct Delivery {
    uint32_t frame = 0;
    uint16_t pass = 0;
    bool end = false;  // the run was asked to end here
    gxInputEvent event;
};

// One run of equal readings. count includes the first one, so an 'M' record followed by an 'R' of
// 999 becomes a single Reading with count 1000.
struct Reading {
    kvReading kind = kvReading::MilliSecs;
    uint32_t frame = 0;
    int32_t values[6] = {};
    uint32_t count = 1;  // the same reading this many times in a row
};

// How many i32 values follow the record head of this kind. It sets how far the parser reads, so it
// must agree with the count the clock passes when recording.
int valuesOf(kvReading kind) { return kind == kvReading::Calendar ? 6 : 1; }

const char* nameOf(kvReading kind) {
    switch (kind) {
    case kvReading::MilliSecs: return "MilliSecs";
    case kvReading::TimerTicks: return "WaitTimer";
    case kvReading::Calendar: return "CurrentDate/CurrentTime";
    }
    return "?";
}

// Little-endian writer into a buffer that is flushed to the file.
struct Writer {
    std::FILE* file = nullptr;
    std::vector<uint8_t> buffer;
    // Covers the flushed bytes alone; what is still in buffer is not in it yet.
    uint32_t sum = kFnvOffset;
    // Stays set once a write has failed. Recording carries on regardless and finish reports the
    // failure at the end.
    bool failed = false;

    void u8(uint8_t v) { buffer.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        buffer.insert(buffer.end(), b, b + n);
    }
    // Starts a record. The buffer is flushed here, before the record, so it may grow past 65536 by
    // the record that follows; where the flushes fall does not show in the file.
    void head(char tag, uint32_t frame, uint16_t pass) {
        if (buffer.size() >= 65536) flush();
        u8(uint8_t(tag)), u32(frame), u16(pass);
    }
    // A busy-wait reads the same value many times: a reading equal to the
    // one before in the same frame only counts a repeat.
    Reading last;
    bool haveLast = false;
    uint32_t repeats = 0;
    uint16_t repeatPass = 0;
    // Values are compared with the last reading written, not the last record: an input event in
    // between does not break a row of repeats. Reading 500 four times in one frame gives one full
    // record and, later, an 'R' of 3.
    void reading(kvReading kind, uint32_t frame, uint16_t pass, const int32_t* values, int n) {
        if (haveLast && last.kind == kind && last.frame == frame && repeats < 0xFFFFFFFFu &&
            std::equal(values, values + n, last.values)) {
            ++repeats;
            repeatPass = pass;
            return;
        }
        // The pending repeats belong to the reading in last, so they must be written before a new
        // reading record and before last is replaced.
        endRepeats();
        // The enum value of the kind is itself the tag byte, and parseReplay casts it back.
        // Changing a value of kvReading changes the file format.
        head(char(kind), frame, pass);
        for (int i = 0; i < n; ++i) i32(values[i]);
        last = Reading{kind, frame, {}, 1};
        std::copy(values, values + n, last.values);
        haveLast = true;
    }
    void endRepeats() {
        if (!repeats) return;
        // Uses the frame of the repeated reading, which may be earlier than the current one by the
        // time this is written. The parser refuses a repeat whose frame differs from its
        // reading's.
        head('R', last.frame, repeatPass);
        u32(repeats);
        repeats = 0;
    }
    void flush() {
        if (buffer.empty()) return;
        sum = fnv(sum, buffer.data(), buffer.size());
        if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) failed = true;
        buffer.clear();
    }
    // Writes the end record and closes; false when anything failed.
    bool finish(uint32_t frame, uint16_t pass) {
        // Repeats still being counted exist nowhere but in memory, so they go out first. The flush
        // then brings the sum up to date with everything before the end record, header included.
        endRepeats();
        flush();
        const uint32_t total = sum;
        u8('Z'), u32(frame), u16(pass), u32(total);
        // Written directly instead of through flush, so the end record's own bytes stay out of the
        // sum.
        if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) failed = true;
        buffer.clear();
        // The C library may hold written bytes back until the close, so a full disk can show up
        // here for the first time.
        if (std::fclose(file) != 0) failed = true;
        file = nullptr;
        return !failed;
    }
};

// The order and widths here, the 'E' case of parseReplay and kEventSize must change together, and
// such a change makes older recordings unreadable under the same format version.
void writeEvent(Writer& w, const gxInputEvent& e) {
    w.u8(uint8_t(e.type)), w.u8(e.repeat ? 1 : 0);
    w.i32(e.device), w.i32(e.code), w.i32(e.x), w.i32(e.y);
    uint32_t bits;
    // Copies the float's bit pattern, so the value comes back exactly, with no rounding through
    // text or integers.
    std::memcpy(&bits, &e.value, 4);
    w.u32(bits);
    w.u16(uint16_t(e.plainChar)), w.u16(uint16_t(e.shiftChar));
    w.bytes(e.text, 8);
}

// A cursor over bytes owned by the caller, which must outlive it. The read methods do no bounds
// check: call has() for the full size first.
struct Reader {
    const std::vector<uint8_t>& data;
    size_t at = 0;
    // Subtracts instead of adding n to at, so a huge n cannot wrap round and pass.
    bool has(size_t n) const { return at <= data.size() && data.size() - at >= n; }
    uint8_t u8() { return data[at++]; }
    uint16_t u16() {
        // The low half is read in a statement of its own because C++ does not fix the order of two
        // calls within one expression. u32 does the same.
        const uint16_t lo = u8();
        return uint16_t(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    int32_t i32() { return int32_t(u32()); }
};

// A parsed recording and the replay's place in it. Deliveries and readings advance independently:
// deliveries by the pump's position, readings by the program asking. usedOfReading counts how
// often the current Reading has been handed out.
struct Replay {
    std::string path;
    int64_t stepUs = 0;
    int32_t seed = 0;
    std::vector<Delivery> deliveries;
    std::vector<Reading> readings;
    uint32_t endFrame = 0;
    uint16_t endPass = 0;
    size_t nextDelivery = 0;
    size_t nextReading = 0;
    uint32_t usedOfReading = 0;
    bool readingsOff = false;
};

// Orders by frame, then by pass: (2, 9) comes before (3, 0). Equal positions are not before each
// other, which lets several events share a pass.
bool before(uint32_t f1, uint16_t p1, uint32_t f2, uint16_t p2) { return f1 < f2 || (f1 == f2 && p1 < p2); }

// Reads and checks the whole file before anything is replayed. Success is returned from the 'Z'
// case alone, so a file cut off between two records still counts as truncated. On an error out may
// be partly filled and must be dropped.
std::optional<std::string> parseReplay(const std::string& path, Replay& out) {
    const auto bytes = readFileBytes(path);
    if (!bytes) return "cannot read the recording " + path;
    const std::vector<uint8_t>& d = *bytes;
    const std::string magic(kReplayMagic, 8);
    if (d.size() < 8) {
        // A short file that matches the start of the magic is a cut-off recording; \"KVRE\" is
        // truncated, while \"KVX\" or an empty file is something else.
        if (!d.empty() && magic.compare(0, d.size(), std::string(d.begin(), d.end())) == 0)
            return path + " is truncated (it ends inside its header)";
        return path + " is not a Korvo recording";
    }
    if (std::memcmp(d.data(), kReplayMagic, 8) != 0) return path + " is not a Korvo recording";
    if (d.size() < kHeaderSize) return path + " is truncated (it ends inside its header)";
    Reader r{d, 8};
    const uint16_t version = r.u16();
    if (version != kReplayFormatVersion) {
        const std::string which = version < kReplayFormatVersion ? "an older" : "a newer";
        return path + " was recorded by " + which + " build (recording format " + std::to_string(version) +
               "); this build replays format " + std::to_string(kReplayFormatVersion) + " only";
    }
    // Skips the u16 after the version; its value is not checked.
    r.u16();
    out.path = path;
    out.stepUs = r.u32();
    out.seed = r.i32();
    // The upper bound of 1000000000 microseconds is the largest step --kv-virtual-clock accepts,
    // 1e6 ms.
    if (out.stepUs > 1000000000 || out.seed < 0) return path + " is corrupt (bad header)";
    const auto corrupt = [&](size_t at, const char* what) {
        return path + " is corrupt (" + what + " at byte " + std::to_string(at) + ")";
    };
    const auto truncated = [&] { return path + " is truncated (the recording did not end properly)"; };
    // Events are checked for order by frame and pass, readings by frame alone. The pass of a
    // reading is read from the file but not kept, so replay does not compare it.
    uint32_t lastFrame = 0;
    uint16_t lastPass = 0;
    uint32_t lastReadingFrame = 0;
    for (;;) {
        // The record's first byte, kept for error messages and, at 'Z', as the end of the range
        // the checksum covers.
        const size_t start = r.at;
        if (!r.has(kRecordHead)) return truncated();
        const char tag = char(r.u8());
        const uint32_t frame = r.u32();
        const uint16_t pass = r.u16();
        switch (tag) {
        case 'E':
        case 'X': {
            if (before(frame, pass, lastFrame, lastPass)) return corrupt(start, "record out of order");
            lastFrame = frame, lastPass = pass;
            Delivery del;
            del.frame = frame, del.pass = pass, del.end = tag == 'X';
            if (tag == 'E') {
                if (!r.has(kEventSize)) return truncated();
                gxInputEvent& e = del.event;
                const uint8_t type = r.u8();
                // Checked before the cast, so no value beyond the last known type reaches the
                // input system as an event.
                if (type > uint8_t(gxInputEventType::Reset)) return corrupt(start, "unknown input event");
                e.type = gxInputEventType(type);
                e.repeat = r.u8() != 0;
                e.device = r.i32(), e.code = r.i32(), e.x = r.i32(), e.y = r.i32();
                const uint32_t bits = r.u32();
                std::memcpy(&e.value, &bits, 4);
                if (!std::isfinite(e.value)) return corrupt(start, "bad input event");
                e.plainChar = int16_t(r.u16()), e.shiftChar = int16_t(r.u16());
                for (char& c : e.text) c = char(r.u8());
                // Ends the text whatever the file holds, so code that treats it as a C string
                // stops inside the array.
                e.text[7] = 0;
            }
            out.deliveries.push_back(del);
            break;
        }
        case 'M':
        case 'T':
        case 'C': {
            Reading rd;
            rd.kind = kvReading(tag);
            rd.frame = frame;
            if (frame < lastReadingFrame) return corrupt(start, "record out of order");
            lastReadingFrame = frame;
            const int n = valuesOf(rd.kind);
            if (!r.has(size_t(n) * 4)) return truncated();
            for (int i = 0; i < n; ++i) rd.values[i] = r.i32();
            out.readings.push_back(rd);
            break;
        }
        case 'R': {
            if (!r.has(4)) return truncated();
            const uint32_t repeats = r.u32();
            // A repeat needs a reading in the same frame to extend. The sum is tested by
            // subtraction because adding first could wrap: with a count of 5, up to 0xFFFFFFFA
            // repeats are taken.
            if (out.readings.empty() || frame != out.readings.back().frame || repeats == 0 ||
                out.readings.back().count > 0xFFFFFFFFu - repeats)
                return corrupt(start, "bad repeat");
            out.readings.back().count += repeats;
            break;
        }
        case 'Z': {
            if (!r.has(4)) return truncated();
            const uint32_t stored = r.u32();
            // The sum is compared last, so damage that breaks a record's structure is reported as
            // such, and damage to plain values is caught here.
            if (fnv(kFnvOffset, d.data(), start) != stored) return corrupt(start, "checksum mismatch");
            if (r.at != d.size()) return corrupt(r.at, "data after the end");
            // The first position the recorded run did not reach; Run::afterPump uses it to tell
            // when a replay has gone on too long.
            out.endFrame = frame, out.endPass = pass;
            return std::nullopt;
        }
        default:
            return corrupt(start, "unknown record");
        }
    }
}

// --- frame capture ---------------------------------------------------------------

bool savePng(gxCanvas& canvas, const std::string& path) {
    // FreeImage is set up at the first capture, once for the process, so runs without captures do
    // not pay for it.
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
    const int w = canvas.width(), h = canvas.height();
    FIBITMAP* bm = FreeImage_Allocate(w, h, 24);
    if (!bm) return false;
    canvas.lock();
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bm, h - 1 - y);  // rows run bottom-up
        for (int x = 0; x < w; ++x) {
            // The top byte, alpha, is dropped for the 24-bit picture. The FI_RGBA_ constants place
            // the colours, since FreeImage's byte order depends on the platform.
            const uint32_t argb = canvas.readPixelFast(x, y);
            row[x * 3 + FI_RGBA_RED] = BYTE(argb >> 16);
            row[x * 3 + FI_RGBA_GREEN] = BYTE(argb >> 8);
            row[x * 3 + FI_RGBA_BLUE] = BYTE(argb);
        }
    }
    canvas.unlock();
    const bool ok = FreeImage_Save(FIF_PNG, bm, path.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bm);
    return ok;
}

// Finds out by creating and removing a small file, so an unusable folder stops the run at set-up
// rather than at the first captured frame. The result of create_directories is ignored because the
// probe fails too if the folder is missing. The process id keeps two runs sharing a folder apart.
std::optional<std::string> checkCaptureFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string probe = dir + "/.kvcapture-" + std::to_string(getpid());
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return "cannot write to the capture folder " + dir + ": " + std::strerror(errno);
    std::fclose(f);
    std::remove(probe.c_str());
    return std::nullopt;
}

// --- the run ---------------------------------------------------------------------

class Run final : public gxInputFilter, public gxFrameObserver, public kvClockTap {
public:
    kvRunOptions options;
    std::unique_ptr<Replay> replay;
    Writer recorder;
    bool recording = false;
    bool active = false;
    gxHost* host = nullptr;
    uint32_t frame = 0;
    uint16_t pass = 0;      // the pass in progress, or the last one
    uint16_t nextPass = 0;  // the number the next pass gets
    // Input and readings can also arrive between passes. While this is false they are numbered
    // with nextPass.
    bool inPump = false;
    int64_t lastPollUs = 0;
    bool endRecorded = false;
    bool reported = false;
    bool captureFailed = false;
    int exitStatus = 0;
    std::vector<kvScriptedInput> script;
    size_t nextScripted = 0;

    // Readings from the recording stop at the first mismatch, since their order no longer fits the
    // program. The run itself goes on and recorded input is still delivered. Later mismatches are
    // silent. Needs replay to be set for the first report, as it prints the path.
    void mismatch(const std::string& what) {
        if (replay) replay->readingsOff = true;
        if (reported) return;
        reported = true;
        exitStatus = 3;
        std::fprintf(stderr, "korvo: the replay of %s went another way at frame %u: %s\n", replay->path.c_str(),
                     frame, what.c_str());
        std::fflush(stderr);
    }

    bool beforePump(gxHost& h, int& waitMs) override {
        pass = nextPass;
        // Stays at 65535 instead of wrapping: a number that fell back to 0 would sort before the
        // events already recorded in this frame.
        if (nextPass < 65535) ++nextPass;
        inPump = true;
        // Every pass counts, but the platform is read only when the pass may
        // wait or 3 ms have gone by since it was last read, as the input
        // system does on its own.
        const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        // A replay does not wait for the devices, as its input comes from the file.
        if (replay) waitMs = 0;
        const bool poll = waitMs > 0 || now - lastPollUs >= 3000;
        if (poll) lastPollUs = now;
        if (!replay) {
            // Scripted input goes through deliverInput, so a recording keeps it.
            while (nextScripted < script.size() && script[nextScripted].frame <= frame) {
                const kvScriptedInput& in = script[nextScripted++];
                if (in.end)
                    h.requestEnd();
                else
                    h.deliverInput(in.event);
            }
            return poll;
        }
        // Delivers everything due at or before this position. At frame 2, pass 1, entries for (1,
        // 4) and (2, 1) go out and one for (2, 2) stays. These events use passInput, not the
        // deliverInput of scripted ones, because onInput turns input away during a replay.
        auto& list = replay->deliveries;
        size_t& next = replay->nextDelivery;
        while (next < list.size() && !before(frame, pass, list[next].frame, list[next].pass)) {
            const Delivery& del = list[next++];
            if (del.end)
                h.requestEnd();
            else if (del.event.type == gxInputEventType::Focus)
                h.applyFocus(del.event.code != 0);
            else
                h.passInput(del.event);
        }
        return poll;
    }

    bool onInput(const gxInputEvent& event) override {
        if (replay) return false;
        if (!recording) return true;
        // An event that comes between passes gets the number of the next one, because replay
        // delivers nothing outside beforePump. If pass 3 has ended, it is recorded and replayed in
        // pass 4.
        recorder.head('E', frame, inPump ? pass : nextPass);
        writeEvent(recorder, event);
        return true;
    }

    bool afterPump(gxHost& h) override {
        inPump = false;
        // Written once, however many passes follow the request. The replay repeats the request at
        // the start of the same pass.
        if (recording && !endRecorded && h.endRequested()) {
            recorder.head('X', frame, pass);
            endRecorded = true;
        }
        // The end position holds the number after the last pass made. If the recording ended after
        // pass 4 of frame 10, it is (10, 5), so a replay that completes pass 5 there has outrun
        // it. Ending the run keeps it from waiting for input that will not come.
        if (replay && !h.endRequested() && !before(frame, pass, replay->endFrame, replay->endPass)) {
            mismatch("the program went on after the end of the recording");
            h.requestEnd();
        }
        return false;
    }

    // A Flip showed a frame: counts it, captures it, ends the run at the
    // frame limit.
    void onFrameShown(gxHost& h) override;

    // The clock's tap: readings come from the replay and go to the recording.
    bool replayReading(kvReading kind, int32_t* values, int count) override;
    void recordReading(kvReading kind, const int32_t* values, int count) override;
    bool replaying() const override { return active && replay != nullptr; }
    int32_t seed() const override { return replaying() ? replay->seed : 0; }

    // --kv-capture-every takes precedence over the frame list, and with neither, all frames are
    // saved. Frames count from 1, so every 5th means 5, 10, 15.
    bool wantsCapture(uint32_t f) const {
        if (options.captureDir.empty()) return false;
        if (options.captureEvery) return f % options.captureEvery == 0;
        if (options.captureFrames.empty()) return true;
        for (const auto& [lo, hi] : options.captureFrames)
            if (f >= lo && f <= hi) return true;
        return false;
    }
};

// The one run of the process. The host and the clock are given its address, so kvRunEnd must
// detach it from both.
Run run;

std::optional<uint64_t> parseCount(const std::string& s) {
    // At most nine digits, so the largest value, 999999999, fits the uint32_t the callers cast to
    // and stoull cannot throw. Signs and spaces are refused.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(s);
}

// A repeated option replaces its earlier value. That is how the command line wins over KORVO_RUN,
// which is parsed first.
std::optional<std::string> parseOption(const std::string& word, kvRunOptions& out) {
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? word.substr(eq + 1) : std::string();
    const auto needValue = [&]() -> std::optional<std::string> {
        if (value.empty()) return name + " needs a value (" + name + "=...)";
        return std::nullopt;
    };
    if (name == "--kv-record" || name == "--kv-replay" || name == "--kv-capture" || name == "--kv-input") {
        if (auto e = needValue()) return e;
        (name == "--kv-record"   ? out.recordPath
         : name == "--kv-replay" ? out.replayPath
         : name == "--kv-input"  ? out.inputScriptPath
                                 : out.captureDir) = value;
    } else if (name == "--kv-virtual-clock") {
        out.virtualStepUs = kDefaultStepUs;
        if (hasValue) {
            char* end = nullptr;
            const double ms = std::strtod(value.c_str(), &end);
            // Written as !(ms > 0) so that NaN is refused too. *end catches text after the number,
            // such as \"16ms\".
            if (value.empty() || *end || !(ms > 0) || ms > 1e6) return "--kv-virtual-clock takes milliseconds per frame above 0";
            // 20 ms becomes 20000. A tiny value such as 0.0001 ms would round to 0, which means
            // the real clock, so it is raised to 1 microsecond.
            out.virtualStepUs = std::max<int64_t>(1, std::llround(ms * 1000));
        }
    } else if (name == "--kv-frames" || name == "--kv-capture-every") {
        const auto n = parseCount(value);
        // Zero is refused because in kvRunOptions it stands for an option that was not given.
        if (!n || *n == 0) return name + " takes a whole number above 0";
        (name == "--kv-frames" ? out.frameLimit : out.captureEvery) = uint32_t(*n);
    } else if (name == "--kv-capture-frames") {
        out.captureFrames.clear();
        size_t at = 0;
        // The test is <= so that an empty list or a trailing comma yields an empty item, which is
        // then refused. \"1,5,10-20\" becomes (1,1), (5,5) and (10,20).
        while (at <= value.size()) {
            size_t comma = value.find(',', at);
            if (comma == std::string::npos) comma = value.size();
            const std::string item = value.substr(at, comma - at);
            const size_t dash = item.find('-');
            const auto lo = parseCount(item.substr(0, dash));
            const auto hi = dash == std::string::npos ? lo : parseCount(item.substr(dash + 1));
            if (!lo || !hi || *lo > *hi) return "--kv-capture-frames takes frame numbers and ranges like 1,5,10-20";
            out.captureFrames.emplace_back(uint32_t(*lo), uint32_t(*hi));
            at = comma + 1;
        }
    } else {
        return "unknown run option " + word;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> kvTakeRunOptions(std::vector<std::string>& args, kvRunOptions& out, bool readEnvironment) {
    if (readEnvironment) {
        if (const char* env = std::getenv("KORVO_RUN")) {
            const std::string text = env;
            size_t at = 0;
            while (at < text.size()) {
                const size_t space = text.find(' ', at);
                // Words are split at spaces with no quoting, so a path with a space in it can be
                // given on the command line alone.
                const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
                at = space == std::string::npos ? text.size() : space + 1;
                if (word.empty()) continue;
                // A foreign word here is an error, whereas in args it marks the start of the
                // program's own arguments.
                if (word.rfind("--kv-", 0) != 0) return "KORVO_RUN holds " + word + ", which is not a run option";
                if (auto e = parseOption(word, out)) return e;
            }
        }
    }
    size_t taken = 0;
    // Stops at the first other word: from --kv-frames=10, level1, --kv-replay=x the program gets
    // level1 and --kv-replay=x. After an error args is left as it was.
    while (taken < args.size() && args[taken].rfind("--kv-", 0) == 0) {
        if (auto e = parseOption(args[taken], out)) return e;
        ++taken;
    }
    args.erase(args.begin(), args.begin() + long(taken));
    return std::nullopt;
}

int kvSetUpRun(std::vector<std::string>& args, const std::string& program) {
    kvRunOptions options;
    if (auto e = kvTakeRunOptions(args, options)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e->c_str());
        // 2 stands for a malformed option, 1 for options that are well formed but could not be set
        // up.
        return 2;
    }
    if (auto e = kvPrepareRun(options)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e->c_str());
        return 1;
    }
    return -1;
}

std::optional<std::string> kvPrepareRun(const kvRunOptions& options) {
    // A recording that was set up but not finished still owns its file, and the assignment below
    // would lose the handle. After finish the pointer is null.
    if (run.recorder.file) std::fclose(run.recorder.file);
    run = {};
    kvClockSetTap(nullptr);
    if (!options.any()) return std::nullopt;
    if (!options.recordPath.empty() && !options.replayPath.empty()) return "a run cannot be recorded and replayed at once";
    if (!options.replayPath.empty() && !options.inputScriptPath.empty())
        return "a replay takes its input from the recording, not from a script";
    // The script and the replay are built in locals and moved into run at the end, so an error on
    // the way leaves run inactive.
    std::vector<kvScriptedInput> script;
    if (!options.inputScriptPath.empty()) {
        std::FILE* f = std::fopen(options.inputScriptPath.c_str(), "rb");
        if (!f) return "cannot read the input script " + options.inputScriptPath + ": " + std::strerror(errno);
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (size_t(1) << 24)) text.append(chunk, n);
        std::fclose(f);
        if (auto e = kvParseInputScript(text, script)) return options.inputScriptPath + ": " + *e;
    }
    std::unique_ptr<Replay> replay;
    if (!options.replayPath.empty()) {
        replay = std::make_unique<Replay>();
        if (auto e = parseReplay(options.replayPath, *replay)) return e;
    }
    if (!options.captureDir.empty())
        if (auto e = checkCaptureFolder(options.captureDir)) return e;
    run.options = options;
    if (replay) run.options.virtualStepUs = replay->stepUs;  // the recording's clock decides
    // Opened after the other checks, because \"wb\" empties an existing file: a bad script or
    // capture folder must not cost an earlier recording.
    if (!options.recordPath.empty()) {
        run.recorder.file = std::fopen(options.recordPath.c_str(), "wb");
        if (!run.recorder.file)
            return "cannot write the recording " + options.recordPath + ": " + std::strerror(errno);
        run.recording = true;
        Writer& w = run.recorder;
        w.bytes(kReplayMagic, 8);
        w.u16(kReplayFormatVersion), w.u16(0);
        // Fits 32 bits, as parseOption limits the step to 1000000000.
        w.u32(uint32_t(options.virtualStepUs));
        w.i32(kvClockInitialSeed());
    }
    run.replay = std::move(replay);
    run.script = std::move(script);
    run.active = true;
    kvClockSetTap(&run);
    return std::nullopt;
}

void kvRunBegin(gxHost& host) {
    if (!run.active) return;
    run.host = &host;
    run.frame = 0, run.pass = 0, run.nextPass = 0;
    kvClockSetVirtual(run.options.virtualStepUs);
    kvClockResetVirtual();
    run.nextScripted = 0;
    host.setFrameObserver(&run);
    // A run that just limits or captures frames needs the frame observer alone; without the filter
    // the input system works as usual.
    if (run.recording || run.replay || !run.script.empty()) host.setInputFilter(&run);
    // A deterministic run never waits for the desktop's focus.
    host.ignorePlatformFocus(run.replay || run.options.virtualStepUs || run.options.frameLimit);
}

void kvRunEnd() {
    if (!run.active || !run.host) return;
    run.host->setInputFilter(nullptr);
    run.host->ignorePlatformFocus(false);
    run.host->setFrameObserver(nullptr);
    // Passes nextPass, not pass, so that the end position lies just beyond the last pass made.
    if (run.recording && !run.recorder.finish(run.frame, run.nextPass)) {
        std::fprintf(stderr, "korvo: cannot write the recording %s\n", run.options.recordPath.c_str());
        run.exitStatus = 3;
    }
    // Readings or events left over mean the program stopped early. This must come before replay is
    // reset, as mismatch prints its path, and is skipped if a difference was already reported.
    if (run.replay && !run.reported) {
        const Replay& r = *run.replay;
        if (r.nextReading < r.readings.size() || r.nextDelivery < r.deliveries.size())
            run.mismatch("the program ended before the recording did (at frame " + std::to_string(r.endFrame) + ")");
    }
    kvClockSetVirtual(0);
    run.recording = false;
    run.replay.reset();
    run.host = nullptr;
    // frame and exitStatus are left alone, so kvRunFrames and kvRunExitStatus still answer after
    // the run, until the next kvPrepareRun.
    run.active = false;
    kvClockSetTap(nullptr);
}

void Run::onFrameShown(gxHost& h) {
    if (!active) return;
    // Counted before the capture, so the first Flip saves frame_000001.png, while input before it
    // belongs to frame 0. Pass numbers start again with each frame.
    ++frame;
    nextPass = 0;
    gxDisplay* display = currentDisplay();
    if (wantsCapture(frame) && display) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06u.png", frame);
        // The front buffer holds the picture the Flip has just shown. Saving is tried again for
        // later frames after a failure, but the message is printed once.
        if (!savePng(*display->frontBuffer(), options.captureDir + name) && !captureFailed) {
            captureFailed = true;
            exitStatus = 3;
            std::fprintf(stderr, "korvo: cannot save frame %u into %s\n", frame, options.captureDir.c_str());
        }
    }
    if (options.frameLimit && frame >= options.frameLimit) h.requestEnd();
}

int kvRunExitStatus() { return run.exitStatus; }

uint32_t kvRunFrames() { return run.frame; }

bool kvReplaying() { return run.replaying(); }

// A replayed reading is checked against the kind and frame asked for; a
// mismatch is reported once and ends replaying readings (false from then on).
bool Run::replayReading(kvReading kind, int32_t* values, int count) {
    if (!active || !replay || replay->readingsOff) return false;
    Replay& r = *replay;
    if (r.nextReading >= r.readings.size()) {
        mismatch(std::string("the program reads ") + nameOf(kind) + " more often than during the recording");
        return false;
    }
    const Reading& rd = r.readings[r.nextReading];
    if (rd.kind != kind) {
        mismatch(std::string("the program reads ") + nameOf(kind) + " where the recording read " + nameOf(rd.kind));
        return false;
    }
    if (rd.frame != frame) {
        mismatch(std::string("the program reads ") + nameOf(kind) + " where the recording read it in frame " +
                 std::to_string(rd.frame));
        return false;
    }
    // values must have room for count entries; the bound of 6 is the size of the stored array.
    for (int i = 0; i < count && i < 6; ++i) values[i] = rd.values[i];
    // Moves on when the row of repeats is used up: a Reading with count 3 answers three calls with
    // the same values.
    if (++r.usedOfReading == rd.count) ++r.nextReading, r.usedOfReading = 0;
    return true;
}

void Run::recordReading(kvReading kind, const int32_t* values, int count) {
    // host is set between kvRunBegin and kvRunEnd, so clock readings made during set-up do not
    // enter the recording.
    if (!recording || !host) return;
    recorder.reading(kind, frame, inPump ? pass : nextPass, values, count);
}
