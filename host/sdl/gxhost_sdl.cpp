// host/sdl/gxhost_sdl.cpp: the runtime layer over SDL2: event pump,
// window, focus-driven suspend and resume, the close box with its prompt,
// message boxes, display drivers and modes, full screen, gamma and
// presenting canvases (through OpenGL when a context can be made, else
// through the window's own framebuffer). Falls back to SDL's offscreen video
// driver when no display server can be reached, so programs run on machines
// without one.
#include "host/gxhost.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "host/gl/gxpresent_gl.h"
#include "host/input_event.h"
#include "host/sdl/input_sdl.h"

namespace {

// Keeps every library loaded so far in memory for the life of the process.
// SDL and the GL drivers load libraries on demand and unload them at
// SDL_Quit; allocations those libraries keep would then be orphaned in
// unmapped code, and each run would pay for loading them again.
void pinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

struct gxHost::Platform {
    bool videoUp = false;
    bool captured = false;  // relative pointer mode is on
    bool offscreen = false;
    SDL_Window* window = nullptr;
    bool windowHasGl = false;
    SDL_GLContext gl = nullptr;
    bool glTried = false;
    std::unique_ptr<gxGlPresenter> presenter;
    // The framebuffer path: what was last shown, to skip unchanged ones.
    uint32_t shownSurface = 0, shownStamp = 0;
    uint64_t softwareUploads = 0;
    std::vector<gxDriverInfo> drivers;
    bool allDrivers = false;
    bool driversRead = false;
    int depthOf(const SDL_DisplayMode& m) {
        const int bytes = SDL_BYTESPERPIXEL(m.format);
        return bytes == 2 ? 16 : bytes == 3 ? 24 : bytes == 4 ? 32 : 0;
    }

    // The window starts without OpenGL: a program that never presents
    // anything never loads a GL driver.
    bool ensureWindow(const std::string& title) {
        if (window) return true;
        if (!startVideo()) return false;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 400, 300,
                                  SDL_WINDOW_HIDDEN);
        pinLoadedLibraries();
        return window != nullptr;
    }

    // Replaces the window by one OpenGL can draw to, keeping its title,
    // place, size, full-screen state and visibility.
    bool makeGlWindow() {
        if (windowHasGl) return true;
        int x, y, w, h;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        const Uint32 flags = SDL_GetWindowFlags(window);
        const Uint32 keep = flags & (SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        const Uint32 fullscreen = flags & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_DisplayMode mode;
        const bool haveMode = SDL_GetWindowDisplayMode(window, &mode) == 0;
        const std::string title = SDL_GetWindowTitle(window);
        SDL_Window* glWindow = SDL_CreateWindow(title.c_str(), x, y, w, h, keep | SDL_WINDOW_OPENGL);
        if (!glWindow) return false;
        if (fullscreen) {
            if (haveMode) SDL_SetWindowDisplayMode(glWindow, &mode);
            SDL_SetWindowFullscreen(glWindow, fullscreen);
        }
        SDL_DestroyWindow(window);
        window = glWindow;
        windowHasGl = true;
        return true;
    }

    // The OpenGL context of the window, made on first use.
    bool ensureGl() {
        if (gl) return true;
        if (glTried || !window) return false;
        glTried = true;
        if (!makeGlWindow()) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        gl = SDL_GL_CreateContext(window);
        pinLoadedLibraries();
        if (!gl) return false;
        SDL_GL_SetSwapInterval(0);
        presenter = std::make_unique<gxGlPresenter>();
        return true;
    }

    void dropGl() {
        if (!gl) return;
        SDL_GL_MakeCurrent(window, gl);
        presenter->reset();
        SDL_GL_DeleteContext(gl);
        gl = nullptr;
    }

    // Brings up SDL video once per host; tries the display first and the
    // offscreen driver second.
    bool startVideo() {
        if (videoUp) return true;
        // Without a Wayland session SDL's Wayland driver can only fail, and
        // the Wayland library prints its complaint about XDG_RUNTIME_DIR on
        // the way: go to X11 (or, failing that, offscreen) directly.
        const auto unset = [](const char* name) {
            const char* v = std::getenv(name);
            return !v || !*v;
        };
        // (An empty SDL_VIDEODRIVER in the environment would outweigh a plain hint.)
        if (unset("SDL_VIDEODRIVER") && unset("WAYLAND_DISPLAY"))
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        offscreen = !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
        videoUp = true;
        return true;
    }
};

gxHost::gxHost(const std::string& commandLine, DebugSink& sink)
    : platform_(std::make_unique<Platform>()), commandLine_(commandLine), sink_(sink) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_EVENTS);
}

gxHost::~gxHost() {
    if (platform_->presenter) platform_->softwareUploads += platform_->presenter->uploads();
    platform_->dropGl();
    platform_->presenter.reset();
    if (platform_->window) SDL_DestroyWindow(platform_->window);
    if (platform_->videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    SDL_Quit();
}

void gxHost::pump(int waitMs) {
    ++pumpCount_;
    // A recorded or replayed run counts every pass but reads the platform
    // only in some of them.
    if (inputFilter_ && !inputFilter_->beforePump(*this, waitMs)) {
        inputFilter_->afterPump(*this);
        return;
    }
    applyPointerCapture();
    gxPointerMap pointer;
    pointer.graphicsState = graphicsState_;
    pointer.relative = platform_->captured;
    if (platform_->window) SDL_GetWindowSize(platform_->window, &pointer.windowW, &pointer.windowH);
    if (screen_) pointer.graphicsW = screen_->screenWidth(), pointer.graphicsH = screen_->screenHeight();
    SDL_Event ev;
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
                if (SDL_ShowMessageBox(&box, &hit) != 0 || hit == 1) endRequested_ = true;
            } else {
                endRequested_ = true;
            }
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE: {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_FOCUS_GAINED: {
                if (ignorePlatformFocus_) break;
                gxInputEvent focus;
                focus.type = gxInputEventType::Focus;
                focus.code = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                if (!inputFilter_ || inputFilter_->onInput(focus)) applyFocus(focus.code != 0);
                break;
            }
            case SDL_WINDOWEVENT_RESTORED:
                if (graphicsState_ == 3 && suspended_ && !ignorePlatformFocus_) resume();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (screen_ && graphicsState_ != 0 && !suspended_) screen_->repaint();
                break;
            default:
                break;
            }
            break;
        default:
            pointer.suspended = suspended_;
            gxSdlInputEvent(ev, pointer, *this);
            break;
        }
        got = SDL_PollEvent(&ev) != 0;
    }
    const bool tellSink = !inputFilter_ || inputFilter_->afterPump(*this);
    if (inputSink_ && tellSink) inputSink_->onPumped();
    // Only a full-screen window regaining focus resumes; otherwise (and
    // without a display server, where focus never returns) nothing could.
    if (suspended_ && (graphicsState_ != 3 || platform_->offscreen)) resume();
    if (screen_ && graphicsState_ != 0 && graphicsState_ != 3 && !suspended_) screen_->timerRepaint();
}

// A full-screen program with EnableDirectInput set holds the pointer and reads raw
// motion; everywhere else the pointer moves freely.
void gxHost::applyPointerCapture() {
    Platform& p = *platform_;
    const bool want = directInput_ && graphicsState_ == 3 && !suspended_ && p.window;
    if (want == p.captured) return;
    if (want && SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        directInput_ = false;  // the pointer cannot be captured here
        return;
    }
    if (!want) SDL_SetRelativeMouseMode(SDL_FALSE);
    p.captured = want;
}

void gxHost::setDirectInput(bool on) {
    directInput_ = on;
    applyPointerCapture();
    resetInput();
}

void gxHost::moveMouse(int x, int y) {
    Platform& p = *platform_;
    if (!p.window || graphicsState_ == 0 || p.captured) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p.window, &ww, &wh);
    int64_t wx = x, wy = y;
    // Graphics pixels back to window pixels where the buffer is stretched.
    if ((graphicsState_ == 1 || graphicsState_ == 3) && screen_) {
        wx = wx * ww / screen_->screenWidth();
        wy = wy * wh / screen_->screenHeight();
    }
    SDL_WarpMouseInWindow(p.window, int(wx), int(wy));
}

void gxHost::showDesktop() {
    if (platform_->window) SDL_MinimizeWindow(platform_->window);
}

void gxHost::setTitle(const std::string& title, const std::string& closePrompt) {
    title_ = title;
    closePrompt_ = closePrompt;
    if (platform_->window) SDL_SetWindowTitle(platform_->window, title_.c_str());
}

void gxHost::showWindow(int width, int height) {
    if (!platform_->ensureWindow(title_)) return;
    SDL_SetWindowSize(platform_->window, width, height);
    SDL_ShowWindow(platform_->window);
}

// --- video ---------------------------------------------------------------------

const std::vector<gxDriverInfo>& gxHost::drivers(bool all) {
    Platform& p = *platform_;
    if (p.driversRead && (p.allDrivers || !all)) return p.drivers;
    p.drivers.clear();
    if (!p.startVideo()) return p.drivers;
    // A driver can do 3D when an OpenGL context can be made on its screen;
    // every 16-, 24- and 32-bit mode is then 3D-capable, since buffers reach
    // the screen as textures whatever their depth.
    bool has3D = p.ensureWindow(title_) && p.ensureGl();
    const int count = all ? SDL_GetNumVideoDisplays() : std::min(SDL_GetNumVideoDisplays(), 1);
    for (int d = 0; d < count; ++d) {
        gxDriverInfo info;
        const char* name = SDL_GetDisplayName(d);
        info.name = d == 0 ? "Primary Display Driver" : (name ? name : "Display");
        info.has3D = has3D;
        for (int m = 0; m < SDL_GetNumDisplayModes(d); ++m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(d, m, &mode) != 0) continue;
            const int depth = p.depthOf(mode);
            if (depth == 0) continue;
            bool seen = false;
            for (const gxDisplayMode& old : info.modes)
                seen |= old.width == mode.w && old.height == mode.h && old.depth == depth;
            if (!seen) info.modes.push_back({mode.w, mode.h, depth});
        }
        p.drivers.push_back(std::move(info));
    }
    p.driversRead = true;
    p.allDrivers = all;
    return p.drivers;
}

gxDisplayMode gxHost::desktopMode() {
    if (!platform_->startVideo()) return {640, 480, 32};
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {640, 480, 32};
    const int depth = platform_->depthOf(mode);
    return {mode.w, mode.h, depth ? depth : 32};
}

bool gxHost::openVideo(int width, int height, int depth, int driver, int flags) {
    Platform& p = *platform_;
    if (!p.ensureWindow(title_)) return false;
    SDL_Window* w = p.window;
    if (flags & kVideoWindowed) {
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowResizable(w, (flags & kVideoScaled) ? SDL_TRUE : SDL_FALSE);
        // A scaled window keeps its present client size once it is shown.
        const bool shown = (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
        if (!(flags & kVideoScaled) || !shown) SDL_SetWindowSize(w, width, height);
        int cw, ch;
        SDL_GetWindowSize(w, &cw, &ch);
        SDL_DisplayMode desk;
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
        if (SDL_GetDesktopDisplayMode(0, &desk) == 0) x = (desk.w - cw) / 2, y = std::max((desk.h - ch) / 2, 0);
        SDL_SetWindowPosition(w, x, y);
        SDL_ShowWindow(w);
        graphicsState_ = (flags & kVideoScaled) ? 1 : 2;
        SDL_ShowCursor(pointerVisible_ ? SDL_ENABLE : SDL_DISABLE);
        return true;
    }
    const int displays = SDL_GetNumVideoDisplays();
    if (driver < 0 || driver >= std::max(displays, 1)) driver = 0;
    SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(driver), SDL_WINDOWPOS_CENTERED_DISPLAY(driver));
    SDL_SetWindowSize(w, width, height);
    // A mode the display lists is set; any other size shows on the desktop's
    // own mode, the buffer stretched over it.
    SDL_DisplayMode want{}, got{};
    want.w = width, want.h = height;
    bool exact = false;
    if (SDL_GetClosestDisplayMode(driver, &want, &got) && got.w == width && got.h == height &&
        (depth == 0 || p.depthOf(got) == depth))
        exact = SDL_SetWindowDisplayMode(w, &got) == 0;
    SDL_ShowWindow(w);
    if (SDL_SetWindowFullscreen(w, exact ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 &&
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        SDL_HideWindow(w);
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_WarpMouseInWindow(w, 0, 0);
    graphicsState_ = 3;
    return true;
}

void gxHost::closeVideo() {
    Platform& p = *platform_;
    // The window stays up between modes (a scaled mode keeps its size); it
    // only leaves full screen.
    if (p.window && graphicsState_ == 3) SDL_SetWindowFullscreen(p.window, 0);
    if (graphicsState_ == 3) SDL_ShowCursor(SDL_ENABLE);
    p.shownSurface = 0;
    graphicsState_ = 0;
}

void gxHost::present(const gxPixelView& picture, gxNewerCopy* newer) {
    Platform& p = *platform_;
    if (!p.window || graphicsState_ == 0) return;
    int vw = 0, vh = 0;
    if (p.ensureGl()) {
        SDL_GL_MakeCurrent(p.window, p.gl);
        SDL_GL_GetDrawableSize(p.window, &vw, &vh);
        // A buffer the 3D device drew into last shows straight from there.
        if (!newer || !newer->present(vw, vh)) p.presenter->draw(picture, vw, vh);
        SDL_GL_SwapWindow(p.window);
        return;
    }
    if (p.shownSurface == picture.id && p.shownStamp == picture.stamp) return;
    SDL_Surface* target = SDL_GetWindowSurface(p.window);
    if (!target) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceFrom(const_cast<uint8_t*>(picture.pixels), picture.width, picture.height,
                                                picture.depth, picture.pitch, picture.rmask, picture.gmask,
                                                picture.bmask, 0);
    if (!src) return;
    SDL_BlitScaled(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(p.window);
    p.shownSurface = picture.id, p.shownStamp = picture.stamp;
    ++p.softwareUploads;
}

uint64_t gxHost::uploadCount() const {
    return platform_->softwareUploads + (platform_->presenter ? platform_->presenter->uploads() : 0);
}

void gxHost::waitVerticalBlank() {
    if (kvClockSkipsWaits()) return;
    int hz = 60;
    SDL_DisplayMode mode;
    if (platform_->videoUp && SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    using namespace std::chrono;
    const int64_t period = 1000000 / hz;
    const int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    std::this_thread::sleep_for(microseconds(period - now % period));
}

bool gxHost::readGamma(uint16_t* red, uint16_t* green, uint16_t* blue) {
    return platform_->window && SDL_GetWindowGammaRamp(platform_->window, red, green, blue) == 0;
}

bool gxHost::writeGamma(const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    return platform_->window && SDL_SetWindowGammaRamp(platform_->window, red, green, blue) == 0;
}

void gxHost::setPointerVisible(bool visible) {
    if (pointerVisible_ == visible) return;
    pointerVisible_ = visible;
    if (platform_->videoUp && graphicsState_ != 3) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

int64_t gxHost::videoMemory(bool available) {
    Platform& p = *platform_;
    if (!p.window || !p.ensureGl()) return 0;
    SDL_GL_MakeCurrent(p.window, p.gl);
    return gxGlPresenter::videoMemory(available);
}

bool gxHost::makeGlCurrent() {
    Platform& p = *platform_;
    if (!p.window || !p.ensureGl()) return false;
    return SDL_GL_MakeCurrent(p.window, p.gl) == 0;
}

uint32_t gxHost::windowId() const { return platform_->window ? SDL_GetWindowID(platform_->window) : 0; }

bool gxHost::takeKeyHit() {
    bool hit = keyHit_;
    keyHit_ = false;
    return hit;
}

bool gxHost::displayAvailable() {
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
