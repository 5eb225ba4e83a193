// graphics/sdl/gxhost_sdl.cpp: the runtime layer over SDL2: event pump,
// window, focus-driven suspend and resume, the close box with its prompt, and
// message boxes. Falls back to SDL's offscreen video driver when no display
// server can be reached, so programs run on machines without one.
#include "graphics/gxhost.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the SDL window and turns SDL events into flags for the runtime. The constructor starts
// only the event subsystem; video waits for the first showWindow call, so pump can run before a
// window exists. pump drains the queue and sets endRequested_ and keyHit_, and takeKeyHit reads
// the latter and clears it. What setTitle stores is used later, by showWindow and by pump's quit
// handling.
struct gxHost::Platform {
    bool videoUp = false;
    bool offscreen = false;
    SDL_Window* window = nullptr;

    // Brings up SDL video once per host; tries the display first and the
    // offscreen driver second.
    bool startVideo() {
        if (videoUp) return true;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        // A missing driver name or "dummy" counts as offscreen too. pump reads this flag so that
        // it does not ask a question nobody could answer.
        offscreen = !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
        videoUp = true;
        return true;
    }
};

gxHost::gxHost(const std::string& commandLine, DebugSink& sink)
    : platform_(std::make_unique<Platform>()), commandLine_(commandLine), sink_(sink) {
    // This hint has to precede the start of the event subsystem, because SDL installs its SIGINT
    // and SIGTERM handlers there.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_EVENTS);
}

gxHost::~gxHost() {
    // The window goes before the video subsystem it depends on, and videoUp pairs the quit call
    // with a start that succeeded.
    if (platform_->window) SDL_DestroyWindow(platform_->window);
    if (platform_->videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    SDL_Quit();
}

void gxHost::pump(int waitMs) {
    SDL_Event ev;
    // Only the first event is waited for, and with a waitMs of 0 or less even that is a poll. The
    // loop then empties the queue without blocking.
    bool got = waitMs > 0 ? SDL_WaitEventTimeout(&ev, waitMs) != 0 : SDL_PollEvent(&ev) != 0;
    while (got) {
        switch (ev.type) {
        case SDL_QUIT:
            if (closePrompt_.empty()) {
                endRequested_ = true;
            } else if (platform_->videoUp && !platform_->offscreen) {
                const SDL_MessageBoxButtonData buttons[] = {
                    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
                    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
                };
                const SDL_MessageBoxData box = {SDL_MESSAGEBOX_WARNING, platform_->window, title_.c_str(),
                                                closePrompt_.c_str(), 2, buttons, nullptr};
                int hit = 0;
                // A box that cannot be shown counts as consent, so the program can still be
                // closed. Cancel gives 0 and keeps it running.
                if (SDL_ShowMessageBox(&box, &hit) != 0 || hit == 1) endRequested_ = true;
            } else {
                endRequested_ = true;
            }
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
            break;
        case SDL_KEYDOWN:
            // Several presses between two takeKeyHit calls count as one.
            keyHit_ = true;
            break;
        default:
            break;
        }
        got = SDL_PollEvent(&ev) != 0;
    }
    // Nothing can resume a program without a window to regain focus.
    if (suspended_ && !platform_->window) resume();
}

void gxHost::setTitle(const std::string& title, const std::string& closePrompt) {
    title_ = title;
    closePrompt_ = closePrompt;
    if (platform_->window) SDL_SetWindowTitle(platform_->window, title_.c_str());
}

void gxHost::showWindow(int width, int height) {
    if (!platform_->startVideo()) return;
    if (!platform_->window) {
        platform_->window = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                             height, SDL_WINDOW_HIDDEN);
        if (!platform_->window) return;
    }
    SDL_SetWindowSize(platform_->window, width, height);
    SDL_ShowWindow(platform_->window);
}

uint32_t gxHost::windowId() const { return platform_->window ? SDL_GetWindowID(platform_->window) : 0; }

bool gxHost::takeKeyHit() {
    bool hit = keyHit_;
    keyHit_ = false;
    return hit;
}

bool gxHost::displayAvailable() {
    // Only the environment is consulted, so this works before video is up. A forced offscreen or
    // dummy driver wins over DISPLAY, and an empty variable counts as unset.
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    if (forced && (std::strcmp(forced, "offscreen") == 0 || std::strcmp(forced, "dummy") == 0)) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void gxHost::messageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (!displayAvailable()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}
