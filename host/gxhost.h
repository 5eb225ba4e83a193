// host/gxhost.h: the runtime layer, the one host object the layers above it
// reach the platform through: the program window's message pump, suspend
// and resume, end requests, the reports of the lifecycle, the window title
// and close prompt, presenting and input events. The layers below see it
// only as the reporter it installs (core/report.h). Names no SDL type; the
// SDL half lives in host/sdl/gxhost_sdl.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/runtime.h"
#include "host/gxscreen.h"

class gxHost;
class gxInputSink;
struct gxInputEvent;

// Stands between the platform and the input sink while a run is recorded or
// replayed: sees every pass of the event pump and every event first.
class gxInputFilter {
public:
    virtual ~gxInputFilter() = default;
    // A pass of the pump begins; may set waitMs to 0 so that the pass does
    // not wait. False: the pass reads no platform events this time.
    virtual bool beforePump(gxHost& host, int& waitMs) = 0;
    // One event from the platform or injected with deliverInput; false drops it.
    virtual bool onInput(const gxInputEvent& event) = 0;
    // The pass ended; false: the sink does not hear onPumped.
    virtual bool afterPump(gxHost& host) = 0;
};

// Hears of each frame the program shows, after the window shows it: a
// recorded or replayed run counts frames and captures them.
class gxFrameObserver {
public:
    virtual ~gxFrameObserver() = default;
    virtual void onFrameShown(gxHost& host) = 0;
};

// One display mode of a driver.
struct gxDisplayMode {
    int width = 0, height = 0, depth = 0;
};

// One display driver (a monitor SDL reports) and its modes of 16, 24 and 32
// bits, in the order SDL lists them.
struct gxDriverInfo {
    std::string name;
    std::vector<gxDisplayMode> modes;
    bool has3D = false;
};

// Flags of openVideo.
enum : int { kVideoWindowed = 1, kVideoScaled = 2, kVideo3D = 4 };

class gxHost final : public kvReporter {
public:
    // Opens the runtime layer for one run and installs it as the reporter;
    // returns null when one is open already. The sink must outlive the host.
    static gxHost* open(const std::string& commandLine, DebugSink& sink);
    // Closes the runtime layer: stops what the program left running.
    static void close(gxHost* host);
    // The open runtime layer, or null.
    static gxHost* current();

    // Processes pending window messages; while the program is suspended it
    // waits for messages until resumed. Returns false once the program has
    // been asked to end (window closed, or an end request).
    bool idle() override;
    // Like idle() but waits at most `ms` milliseconds for a message when none
    // is pending. Used by waiting commands between their own checks.
    bool idleWait(int ms);

    // Posts an end request, suspends the program, then tells the sink.
    void seriousError(const char* text) override;
    void information(const char* text);
    void log(const char* text) override;
    void statement(intptr_t position, intptr_t file) override;
    void enter(intptr_t frame, intptr_t environment, intptr_t function) override;
    void leave() override;
    // Tells the sink of the Stop, suspends the program, then waits until it
    // is resumed.
    bool stop() override;
    // Suspends the program as when its window loses focus; tells the sink.
    void suspend();
    void resume();
    bool suspended() const { return suspended_; }
    // Makes the next idle() report the end.
    void requestEnd() { endRequested_ = true; }
    bool endRequested() const { return endRequested_; }

    const std::string& commandLine() const override { return commandLine_; }
    DebugSink& sink() { return sink_; }

    // Window title (shown at once when a window exists) and close prompt.
    void setTitle(const std::string& title, const std::string& closePrompt) override;
    const std::string& title() const { return title_; }
    const std::string& closePrompt() const { return closePrompt_; }

    // The program window, created hidden on first use; shown by the caller.
    void showWindow(int width, int height);
    // Native identifier of the window (0 without one), for SystemProperty.
    uint32_t windowId() const override;
    // True once a key went down since the last call.
    bool takeKeyHit();

    // True when a display server can show windows and message boxes.
    static bool displayAvailable();
    // A plain message box (OK button), or standard error without a display.
    static void messageBox(const char* caption, const char* text);

    // --- video: the window as a display shows it ------------------------------
    // Drivers: the primary display only until `all` asks for every one.
    const std::vector<gxDriverInfo>& drivers(bool all);
    // The primary display's current mode (its depth is the desktop depth).
    gxDisplayMode desktopMode();
    // Shows the window for a graphics mode: a centred window whose client
    // area is width x height (kept at its present size when scaled), or the
    // whole screen of driver `driver` (0-based). False when it cannot.
    bool openVideo(int width, int height, int depth, int driver, int flags);
    // Hides the window and leaves full screen.
    void closeVideo();
    // 0 none, 1 windowed and scaled, 2 windowed, 3 full screen.
    int graphicsState() const { return graphicsState_; }
    // Draws a picture over the whole client area and shows it. Uploads the
    // pixels only when the picture's stamp moved since its last upload; a
    // newer copy elsewhere, when given, shows instead where it can.
    void present(const gxPixelView& picture, gxNewerCopy* newer = nullptr);
    // Number of pixel uploads so far (each a whole buffer).
    uint64_t uploadCount() const;
    // The screen whose front buffer the pump repaints when it changes (null:
    // no graphics mode). Every change of screen lets the input devices go.
    void setScreen(gxScreen* screen);
    gxScreen* screen() const { return screen_; }
    // Told of every frame the program shows (Flip); null: nobody.
    void setFrameObserver(gxFrameObserver* observer) { frameObserver_ = observer; }
    void frameShown();
    // Waits for the next vertical blank (60 Hz when the display cannot say).
    void waitVerticalBlank();
    // Gamma ramps of 256 entries each; false where the display has none.
    bool readGamma(uint16_t* red, uint16_t* green, uint16_t* blue);
    bool writeGamma(const uint16_t* red, const uint16_t* green, const uint16_t* blue);
    // The pointer over the window; full screen never shows it.
    void setPointerVisible(bool visible);
    bool pointerVisible() const { return pointerVisible_; }
    // Video memory in bytes as far as the GL driver tells, else 0.
    int64_t videoMemory(bool available);
    // Makes the window's OpenGL context current for the 3D device layer;
    // false when no context can be made.
    bool makeGlCurrent();

    // --- input: every event a program can observe goes to one sink ---------------
    // The input sink (the input system, or whatever records or replays
    // input in front of it); null drops input events.
    void setInputSink(gxInputSink* sink) { inputSink_ = sink; }
    gxInputSink* inputSink() const { return inputSink_; }
    // Hands one event to the sink, as the pump does with platform events.
    void deliverInput(const gxInputEvent& event);
    // The same past the input filter (events that are replayed).
    void passInput(const gxInputEvent& event);
    // The window gained or lost the focus: tells the sink, and suspends or
    // resumes a full-screen program.
    void applyFocus(bool gained);
    // Null: events go straight to the sink.
    void setInputFilter(gxInputFilter* filter) { inputFilter_ = filter; }
    // True while a run must not depend on the desktop (virtual clock, frame
    // limit, replay): the window's real focus changes are dropped, so that
    // another window opening on the same display never suspends the
    // program. Focus changes a replay delivers through applyFocus still act.
    void ignorePlatformFocus(bool ignore) { ignorePlatformFocus_ = ignore; }
    // Moves the system pointer to a point in graphics pixels (not while the
    // pointer is captured in full screen).
    void moveMouse(int x, int y);
    // Full-screen programs capture the pointer and read raw motion while
    // set; changing it lets the devices go. Stays clear when the pointer
    // cannot be captured.
    void setDirectInput(bool on);
    bool directInput() const { return directInput_; }
    // Passes of the event pump so far.
    uint64_t pumpCount() const { return pumpCount_; }

    gxHost(const gxHost&) = delete;
    gxHost& operator=(const gxHost&) = delete;
    ~gxHost();

private:
    gxHost(const std::string& commandLine, DebugSink& sink);
    void pump(int waitMs);
    void showDesktop();
    void resetInput();
    void applyPointerCapture();

    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::string commandLine_;
    DebugSink& sink_;
    std::string title_;
    std::string closePrompt_;
    gxScreen* screen_ = nullptr;
    gxFrameObserver* frameObserver_ = nullptr;
    int graphicsState_ = 0;
    bool pointerVisible_ = true;
    bool suspended_ = false;
    bool endRequested_ = false;
    bool keyHit_ = false;
    gxInputSink* inputSink_ = nullptr;
    gxInputFilter* inputFilter_ = nullptr;
    bool ignorePlatformFocus_ = false;
    bool directInput_ = false;
    uint64_t pumpCount_ = 0;
};

// Used when no sink is supplied: drops everything except serious messages,
// which go to standard error and, where a display exists, to an "Error!" box.
class SilentDebugSink : public DebugSink {
public:
    void onMessage(const char* text, bool serious) override;
};
