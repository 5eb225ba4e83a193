// graphics/gxhost.h: the runtime layer, the one host object every command
// reaches the platform through: the program window's message pump, suspend
// and resume, end requests, the reports of the lifecycle, the window title
// and close prompt, and the set of live timers. Names no SDL type; the SDL
// half lives in graphics/sdl/gxhost_sdl.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DebugSink;

class gxHost {
public:
    // Opens the runtime layer for one run; returns null when one is open
    // already. The sink must outlive the host.
    static gxHost* open(const std::string& commandLine, DebugSink& sink);
    // Closes the runtime layer: stops what the program left running.
    static void close(gxHost* host);
    // The open runtime layer, or null.
    static gxHost* current();

    // Processes pending window messages; while the program is suspended it
    // waits for messages until resumed. Returns false once the program has
    // been asked to end (window closed, or an end request).
    bool idle();
    // Like idle() but waits at most `ms` milliseconds for a message when none
    // is pending. Used by waiting commands between their own checks.
    bool idleWait(int ms);

    // Posts an end request, suspends the program, then tells the sink.
    void seriousError(const char* text);
    void information(const char* text);
    void log(const char* text);
    void statement(intptr_t position, intptr_t file);
    void enter(intptr_t frame, intptr_t environment, intptr_t function);
    void leave();
    // Suspends the program as when its window loses focus; tells the sink.
    void suspend();
    void resume();
    bool suspended() const { return suspended_; }
    // Makes the next idle() report the end.
    void requestEnd() { endRequested_ = true; }
    bool endRequested() const { return endRequested_; }

    const std::string& commandLine() const { return commandLine_; }
    DebugSink& sink() { return sink_; }

    // Window title (shown at once when a window exists) and close prompt.
    void setTitle(const std::string& title, const std::string& closePrompt);
    const std::string& title() const { return title_; }
    const std::string& closePrompt() const { return closePrompt_; }

    // The program window, created hidden on first use; shown by the caller.
    void showWindow(int width, int height);
    // Native identifier of the window (0 without one), for SystemProperty.
    uint32_t windowId() const;
    // True once a key went down since the last call (until the input
    // system owns the keyboard).
    bool takeKeyHit();

    // True when a display server can show windows and message boxes.
    static bool displayAvailable();
    // A plain message box (OK button), or standard error without a display.
    static void messageBox(const char* caption, const char* text);

    gxHost(const gxHost&) = delete;
    gxHost& operator=(const gxHost&) = delete;
    ~gxHost();

private:
    gxHost(const std::string& commandLine, DebugSink& sink);
    void pump(int waitMs);

    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::string commandLine_;
    DebugSink& sink_;
    std::string title_;
    std::string closePrompt_;
    bool suspended_ = false;
    bool endRequested_ = false;
    bool keyHit_ = false;
};
