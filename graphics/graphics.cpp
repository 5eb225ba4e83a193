// graphics/graphics.cpp: the graphics command module: display drivers and
// modes, opening and closing graphics modes, Flip and gamma, and the buffer
// and 2D drawing commands. Owns the open display (and through it every
// canvas and font); images and text live in images.cpp and text.cpp and
// register in the same group, after these.
#include "graphics/graphics.h"

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxfont.h"
#include "graphics/movies.h"
#include "host/gxhost.h"
#include "language/str.h"

namespace {

// One entry of the list that the mode commands index. `is3D` is copied from the driver, so it is
// the same for every mode of one list.
struct ModeInfo {
    int width, height, depth;
    bool is3D;
};

// The display owns the canvases and font that `current` and `font` point to after a mode opens, so
// closeDisplay must null both pointers before it destroys the display.
GraphicsState state;
std::unique_ptr<gxDisplay> openDisplay;
// Zero-based, while the commands count drivers from 1: SetGfxDriver 2 stores 1 here.
int currentDriver = 0;
// Filled only by CountGfxModes and CountGfxModes3D. Until one of them has run, every mode index is
// out of range.
std::vector<ModeInfo> modeList;
bool allDriversListed = false;
void (*sceneCreate)() = nullptr;
void (*sceneDestroy)() = nullptr;
// True only once `sceneCreate` has returned, so a create hook that raises an error leaves no scene
// for destroyScene to tear down.
bool sceneOpen = false;

void destroyScene() {
    if (!sceneOpen) return;
    // Cleared before the hook runs, so coming back here from inside the hook cannot destroy the
    // scene twice.
    sceneOpen = false;
    if (sceneDestroy) sceneDestroy();
}

// Each string gives the result type, the command name and the parameters, where % is an integer, #
// a float and $ a string. It has to agree with the C++ signature of the function beside it, and
// the defaults repeat those in graphics.h: "Flip%vwait=1" goes with `vwait = 1`.
const kvCommand kDisplayCommands[] = {
    {"%CountGfxDrivers", fn(CountGfxDrivers)},
    {"$GfxDriverName%driver", fn(GfxDriverName)},
    {"SetGfxDriver%driver", fn(SetGfxDriver)},
    {"%GfxDriver3D%driver", fn(GfxDriver3D)},
    {"%CountGfxModes", fn(CountGfxModes)},
    {"%CountGfxModes3D", fn(CountGfxModes3D)},
    {"%GfxModeWidth%mode", fn(GfxModeWidth)},
    {"%GfxModeHeight%mode", fn(GfxModeHeight)},
    {"%GfxModeDepth%mode", fn(GfxModeDepth)},
    {"%GfxMode3D%mode", fn(GfxMode3D)},
    {"%GfxModeExists%width%height%depth", fn(GfxModeExists)},
    {"%GfxMode3DExists%width%height%depth", fn(GfxMode3DExists)},
    {"%Windowed3D", fn(Windowed3D)},
    {"%TotalVidMem", fn(TotalVidMem)},
    {"%AvailVidMem", fn(AvailVidMem)},
    {"Graphics%width%height%depth=0%mode=0", fn(Graphics)},
    {"Graphics3D%width%height%depth=0%mode=0", fn(Graphics3D)},
    {"EndGraphics", fn(EndGraphics)},
    {"%GraphicsWidth", fn(GraphicsWidth)},
    {"%GraphicsHeight", fn(GraphicsHeight)},
    {"%GraphicsDepth", fn(GraphicsDepth)},
    {"Flip%vwait=1", fn(Flip)},
    {"VWait%frames=1", fn(VWait)},
    {"%ScanLine", fn(ScanLine)},
    {"SetGamma%src_red%src_green%src_blue#dest_red#dest_green#dest_blue", fn(SetGamma)},
    {"UpdateGamma%calibrate=0", fn(UpdateGamma)},
    {"#GammaRed%red", fn(GammaRed)},
    {"#GammaGreen%green", fn(GammaGreen)},
    {"#GammaBlue%blue", fn(GammaBlue)},
    {"ShowPointer", fn(ShowPointer)},
    {"HidePointer", fn(HidePointer)},
    // Buffers and 2D drawing.
    {"%FrontBuffer", fn(FrontBuffer)},
    {"%BackBuffer", fn(BackBuffer)},
    {"SetBuffer%buffer", fn(SetBuffer)},
    {"%GraphicsBuffer", fn(GraphicsBuffer)},
    {"%LoadBuffer%buffer$bmpfile", fn(LoadBuffer)},
    {"%SaveBuffer%buffer$bmpfile", fn(SaveBuffer)},
    {"LockBuffer%buffer=0", fn(LockBuffer)},
    {"UnlockBuffer%buffer=0", fn(UnlockBuffer)},
    {"%ReadPixel%x%y%buffer=0", fn(ReadPixel)},
    {"WritePixel%x%y%argb%buffer=0", fn(WritePixel)},
    {"%ReadPixelFast%x%y%buffer=0", fn(ReadPixelFast)},
    {"WritePixelFast%x%y%argb%buffer=0", fn(WritePixelFast)},
    {"CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", fn(CopyPixel)},
    {"CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", fn(CopyPixelFast)},
    {"Origin%x%y", fn(Origin)},
    {"Viewport%x%y%width%height", fn(Viewport)},
    {"Color%red%green%blue", fn(Color)},
    {"GetColor%x%y", fn(GetColor)},
    {"%ColorRed", fn(ColorRed)},
    {"%ColorGreen", fn(ColorGreen)},
    {"%ColorBlue", fn(ColorBlue)},
    {"ClsColor%red%green%blue", fn(ClsColor)},
    {"Cls", fn(Cls)},
    {"Plot%x%y", fn(Plot)},
    {"Line%x1%y1%x2%y2", fn(Line)},
    {"Rect%x%y%width%height%solid=1", fn(Rect)},
    {"Oval%x%y%width%height%solid=1", fn(Oval)},
    {"CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0", fn(CopyRect)},
};

gxHost& host() {
    gxHost* h = gxHost::current();
    // The dereference below relies on kvRuntimeError not returning.
    if (!h) kvRuntimeError("Unable to set graphics mode");
    return *h;
}

const std::vector<gxDriverInfo>& driverList() { return host().drivers(allDriversListed); }

const gxDriverInfo* driverAt(int32_t driver) {
    const auto& list = driverList();
    // Script indices run from 1 to the list size. A bad index is an error in debug mode only;
    // otherwise callers get null and turn it into an empty or zero result.
    if (driver < 1 || driver > int32_t(list.size())) {
        if (kvDebugMode()) kvRuntimeError("Illegal graphics driver index");
        return nullptr;
    }
    return &list[size_t(driver - 1)];
}

const ModeInfo* modeAt(int32_t mode) {
    if (mode < 1 || mode > int32_t(modeList.size())) {
        if (kvDebugMode()) kvRuntimeError("Illegal graphics mode index");
        return nullptr;
    }
    return &modeList[size_t(mode - 1)];
}

const gxDriverInfo* currentDriverInfo() {
    const auto& list = driverList();
    // The index is checked again because it is stored apart from the list, which the host supplies
    // anew on each call. An empty list gives null, which callers treat as a driver without modes.
    return currentDriver < int(list.size()) ? &list[size_t(currentDriver)] : nullptr;
}

// Replaces the list that GfxModeWidth and its companions read, so a mode index is only good for
// the latest count. After CountGfxModes3D on a driver without 3D the list is empty and the count
// is 0.
int32_t rebuildModes(bool only3D) {
    modeList.clear();
    if (const gxDriverInfo* d = currentDriverInfo())
        for (const gxDisplayMode& m : d->modes)
            if (!only3D || d->has3D) modeList.push_back({m.width, m.height, m.depth, d->has3D});
    return int32_t(modeList.size());
}

// Searches the driver's own modes rather than `modeList`, so it works before any count and leaves
// the indices a script holds alone. All three numbers must match exactly; a depth of 0 is not a
// wildcard.
bool modeExists(int w, int h, int depth, bool need3D) {
    const gxDriverInfo* d = currentDriverInfo();
    if (!d || (need3D && !d->has3D)) return false;
    for (const gxDisplayMode& m : d->modes)
        if (m.width == w && m.height == h && m.depth == depth) return true;
    return false;
}

// Does nothing when no display is open, so it can be called after a failed mode change. Movies go
// first, while the display and the host's video are still there.
void closeDisplay() {
    if (!openDisplay) return;
    freeAllMovies();
    gxHost& h = host();
    // The host must let go of its pointer to the display before `reset` below destroys the object.
    h.setScreen(nullptr);
    h.closeVideo();
    // With these null, drawing commands reach displayOf through current() and raise an error
    // instead of using a destroyed canvas.
    state.current = nullptr;
    state.font = nullptr;
    openDisplay.reset();
}

// The depth of a full-screen 2D mode opened with depth 0: every depth draws
// alike here, so the first of 16, 24 and 32 the driver lists at this size
// wins; without any, the desktop's.
int chooseFullscreenDepth(int width, int height, int flags) {
    // A 3D mode skips the driver's list: depth 0 means 32, and if the host cannot open that, the
    // mode change fails.
    if (flags & kVideo3D) return 32;
    for (int depth : {16, 24, 32})
        if (modeExists(width, height, depth, false)) return depth;
    return host().desktopMode().depth;
}

// Opens a display; false (and none open) when it cannot.
bool openGraphics(int width, int height, int depth, int flags) {
    gxHost& h = host();
    // Sizes from 1 to 16384 pass on each axis, so 16384 x 1 is accepted and 0 x 480 is refused
    // before the host is asked.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    if (flags & kVideoWindowed) {
        // A window takes the desktop's depth whatever the caller asked for; an explicit depth
        // counts only in full screen.
        depth = h.desktopMode().depth;
    } else if (depth == 0) {
        depth = chooseFullscreenDepth(width, height, flags);
    }
    gxPixelFormat format = gxPixelFormat::forDepth(depth);
    // A format depth of 0 means forDepth has no format for the requested depth.
    if (format.depth == 0) return false;
    // A window is opened on driver 0, not on the one chosen with SetGfxDriver. That is also why
    // Windowed3D looks at the first driver.
    if (!h.openVideo(width, height, depth, (flags & kVideoWindowed) ? 0 : currentDriver, flags)) return false;
    auto display = std::make_unique<gxDisplay>(h, width, height, format, flags);
    // The host's video is already open here, so a display lacking either buffer has to be undone
    // by hand before reporting failure.
    if (!display->frontBuffer() || !display->backBuffer()) {
        display.reset();
        h.closeVideo();
        return false;
    }
    openDisplay = std::move(display);
    h.setScreen(openDisplay.get());
    // Must come before changeMode calls `sceneCreate`, so that the scene is built with the GL
    // context current.
    if (flags & kVideo3D) h.makeGlCurrent();
    return true;
}

// Needs an open display. Colours and font are set first because selectBuffer copies them from
// `state` into the canvas.
void resetDrawingState(bool backCurrent) {
    state.color = 0xFFFFFFFF;
    state.clsColor = 0xFF000000;
    state.font = openDisplay->defaultFont();
    selectBuffer(backCurrent ? *openDisplay->backBuffer() : *openDisplay->frontBuffer());
}

// Everything a graphics mode change does before and after opening.
void changeMode(int width, int height, int depth, int flags, bool backCurrent) {
    // The teardown runs while the old display still exists: scene, then images and console canvas,
    // then the display itself. It is not undone if the new mode fails, so a script that asks for
    // an impossible size is left with no display.
    destroyScene();
    freeAllImages();
    freeConsoleCanvas();
    closeDisplay();
    const bool opened = openGraphics(width, height, depth, flags);
    // Pumped before the result is tested, so a request to end the program takes effect ahead of
    // the error for a failed mode.
    pumpOrEnd();
    if (!opened) kvRuntimeError("Unable to set graphics mode");
    resetDrawingState(backCurrent);
    if ((flags & kVideo3D) && sceneCreate) {
        sceneCreate();
        sceneOpen = true;
    }
}

// Turns the script's mode number into video flags, or -1 for an unknown one. Mode 0 is full
// screen, except in debug mode, where it becomes a window; for 3D that also requires Windowed3D to
// say yes.
int graphicsFlags(int32_t mode, bool is3D) {
    switch (mode) {
    case 0:
        return (kvDebugMode() && (!is3D || Windowed3D())) ? kVideoWindowed : 0;
    case 1: return 0;
    case 2: return kVideoWindowed;
    case 3: return kVideoWindowed | kVideoScaled;
    default: return -1;
    }
}

gxCanvas& current() {
    // `current` is null only while no display is open, since both places that open one call
    // resetDrawingState straight after. displayOf therefore raises the error here, and the
    // dereference below is not reached.
    if (!state.current) displayOf();
    return *state.current;
}

float gammaEntry(int channel, int32_t index) {
    // The index wraps to 0..255, so 256 reads entry 0 and -1 reads entry 255. Dividing by 257
    // undoes the scaling in SetGamma: 65535 comes back as 255.0.
    return float(displayOf().gamma[channel][index & 255]) / 257.0f;
}

}  // namespace

// --- shared with images.cpp and text.cpp -------------------------------------------

GraphicsState& gfx() { return state; }

gxDisplay* currentDisplay() { return openDisplay.get(); }

gxDisplay& displayOf() {
    if (!openDisplay) kvRuntimeError("Unable to set graphics mode");
    return *openDisplay;
}

gxCanvas& bufferOf(int32_t buffer) {
    // Handle 0 stands for the current buffer, which is what makes the commands' `buffer=0`
    // defaults work.
    if (buffer == 0) return current();
    gxCanvas* c = displayOf().findCanvas(buffer);
    if (!c) kvRuntimeError("Buffer does not exist");
    return *c;
}

// Colours and font carry over from `state`, while origin, viewport and text cursor start afresh.
// Selecting the buffer that is already current therefore still resets those three.
void selectBuffer(gxCanvas& canvas) {
    state.current = &canvas;
    state.cursorX = state.cursorY = 0;
    canvas.setOrigin(0, 0);
    canvas.setViewport(0, 0, canvas.width(), canvas.height());
    canvas.setColor(state.color);
    canvas.setClsColor(state.clsColor);
    canvas.setFont(state.font);
}

void pumpOrEnd() {
    gxHost* h = gxHost::current();
    // Without a host there is nothing to pump and the call does nothing. A false result from
    // idle() ends the program.
    if (h && !h->idle()) kvQuietEnd();
}

// --- module ---------------------------------------------------------------------------

std::span<const kvCommand> graphicsCommands() {
    // Built once, on the first call. The returned span points into this static vector, so it stays
    // valid after the call.
    static const std::vector<kvCommand> all = [] {
        std::vector<kvCommand> v(std::begin(kDisplayCommands), std::end(kDisplayCommands));
        for (const kvCommand& c : imageCommands()) v.push_back(c);
        for (const kvCommand& c : textCommands()) v.push_back(c);
        for (const kvCommand& c : movieCommands()) v.push_back(c);
        return v;
    }();
    return all;
}

bool graphicsCreate() {
    currentDriver = 0;
    allDriversListed = false;
    modeList.clear();
    // Resets the drawing state before the first display opens, so settings such as `tformFilter`
    // begin at their defaults.
    state = GraphicsState{};
    // A program starts with a 400 x 300 window, the same one EndGraphics returns to, so 2D
    // commands work before any Graphics call.
    if (!gxHost::current() || !openGraphics(400, 300, 0, kVideoWindowed)) return false;
    resetDrawingState(false);
    return true;
}

void setScene3DHooks(void (*create)(), void (*destroy)()) {
    sceneCreate = create;
    sceneDestroy = destroy;
}

void graphicsDestroy() {
    destroyScene();
    // closeDisplay frees movies too, but it is skipped when there is no host, so they are freed
    // here in either case.
    freeAllMovies();
    freeAllImages();
    freeConsoleCanvas();
    modeList.clear();
    // closeDisplay calls host(), which raises an error without a host. The `reset` below then
    // destroys a display that was not closed through it.
    if (gxHost::current()) closeDisplay();
    openDisplay.reset();
    state = GraphicsState{};
}

// --- drivers and modes ----------------------------------------------------------------

int32_t CountGfxDrivers() {
    // The first call lists every driver; later calls count the same list.
    if (!allDriversListed) allDriversListed = true;
    return int32_t(driverList().size());
}

StringRecord* GfxDriverName(int32_t driver) {
    const gxDriverInfo* d = driverAt(driver);
    // An illegal index outside debug mode gives an empty string. `release` hands the string record
    // over to the caller.
    return Str(d ? d->name : std::string()).release();
}

void SetGfxDriver(int32_t driver) {
    if (!driverAt(driver)) return;
    currentDriver = driver - 1;
    // The old list describes the previous driver. Clearing it makes mode indices illegal until the
    // script counts the modes again.
    modeList.clear();
}

int32_t GfxDriver3D(int32_t driver) {
    const gxDriverInfo* d = driverAt(driver);
    return d && d->has3D ? 1 : 0;
}

int32_t CountGfxModes() { return rebuildModes(false); }
int32_t CountGfxModes3D() { return rebuildModes(true); }

int32_t GfxModeWidth(int32_t mode) {
    const ModeInfo* m = modeAt(mode);
    return m ? m->width : 0;
}

int32_t GfxModeHeight(int32_t mode) {
    const ModeInfo* m = modeAt(mode);
    return m ? m->height : 0;
}

int32_t GfxModeDepth(int32_t mode) {
    const ModeInfo* m = modeAt(mode);
    return m ? m->depth : 0;
}

int32_t GfxMode3D(int32_t mode) {
    const ModeInfo* m = modeAt(mode);
    return m && m->is3D ? 1 : 0;
}

int32_t GfxModeExists(int32_t width, int32_t height, int32_t depth) { return modeExists(width, height, depth, false); }

int32_t GfxMode3DExists(int32_t width, int32_t height, int32_t depth) { return modeExists(width, height, depth, true); }

int32_t Windowed3D() {
    const auto& list = driverList();
    const int depth = host().desktopMode().depth;
    // Asks about the first driver and the desktop's depth, because a window opens with exactly
    // these two, whatever SetGfxDriver chose.
    return !list.empty() && list[0].has3D && (depth == 16 || depth == 24 || depth == 32);
}

// The host's figure is 64-bit and the command returns 32 bits, so 8 GB is reported as 2147483647
// instead of wrapping.
int32_t TotalVidMem() { return int32_t(std::min<int64_t>(host().videoMemory(false), INT32_MAX)); }
int32_t AvailVidMem() { return int32_t(std::min<int64_t>(host().videoMemory(true), INT32_MAX)); }

// --- graphics modes ---------------------------------------------------------------------

void Graphics(int32_t width, int32_t height, int32_t depth, int32_t mode) {
    const int flags = graphicsFlags(mode, false);
    // Checked before changeMode, so an illegal mode number raises its error with the present
    // display still open.
    if (flags < 0) kvRuntimeError("Illegal Graphics mode");
    changeMode(width, height, depth, flags, false);
}

void Graphics3D(int32_t width, int32_t height, int32_t depth, int32_t mode) {
    const int flags = graphicsFlags(mode, true);
    if (flags < 0) kvRuntimeError("Illegal Graphics3D mode");
    // A 3D mode starts drawing on the back buffer, where Graphics starts on the front one, so its
    // picture needs a Flip to be shown.
    changeMode(width, height, depth, flags | kVideo3D, true);
}

// Closes the mode by opening the default window in its place, so a display exists afterwards too,
// and images and any 3D scene are freed on the way.
void EndGraphics() { changeMode(400, 300, 0, kVideoWindowed, false); }

int32_t GraphicsWidth() { return displayOf().frontBuffer()->width(); }
int32_t GraphicsHeight() { return displayOf().frontBuffer()->height(); }
int32_t GraphicsDepth() { return displayOf().frontBuffer()->depth(); }

void Flip(int32_t vwait) {
    gxDisplay& d = displayOf();
    d.flip(vwait != 0);
    kvClockFrame();
    host().frameShown();
    // The pump comes last, once the frame is shown and counted, so a script that loops on Flip
    // keeps the host served.
    pumpOrEnd();
}

void VWait(int32_t frames) {
    // One vertical blank whatever `frames` says.
    displayOf();
    host().waitVerticalBlank();
    kvClockVerticalBlank();
    pumpOrEnd();
}

int32_t ScanLine() { return 0; }

void SetGamma(int32_t srcRed, int32_t srcGreen, int32_t srcBlue, float destRed, float destGreen, float destBlue) {
    gxDisplay& d = displayOf();
    // Clamps to 0..255 and spreads that over 16 bits: 255 * 257 = 65535, and 128 becomes 32896.
    // The int conversion drops any fraction.
    auto word = [](float v) { return uint16_t(int(std::clamp(v, 0.0f, 255.0f) * 257.0f)); };
    // Only the display's table changes here; handing it on is left to UpdateGamma, so a script can
    // fill all 256 entries first.
    d.gamma[0][srcRed & 255] = word(destRed);
    d.gamma[1][srcGreen & 255] = word(destGreen);
    d.gamma[2][srcBlue & 255] = word(destBlue);
}

void UpdateGamma(int32_t calibrate) { displayOf().updateGamma(); }

float GammaRed(int32_t red) { return gammaEntry(0, red); }
float GammaGreen(int32_t green) { return gammaEntry(1, green); }
float GammaBlue(int32_t blue) { return gammaEntry(2, blue); }

void ShowPointer() { host().setPointerVisible(true); }
void HidePointer() { host().setPointerVisible(false); }

// --- buffers ------------------------------------------------------------------------------

int32_t FrontBuffer() { return displayOf().frontBuffer()->handle(); }
int32_t BackBuffer() { return displayOf().backBuffer()->handle(); }

// Handle 0 selects the current buffer again, which resets its origin, viewport and the text
// cursor.
void SetBuffer(int32_t buffer) { selectBuffer(bufferOf(buffer)); }

int32_t GraphicsBuffer() { return state.current ? state.current->handle() : 0; }

int32_t LoadBuffer(int32_t buffer, StringRecord* file) {
    Str name(file);
    gxCanvas& target = bufferOf(buffer);
    gxDisplay& d = displayOf();
    gxCanvas* loaded = d.loadCanvas(name.str(), 0);
    if (!loaded) return 0;
    // Stretches the picture to fill the target: a 400 x 300 file loaded into an 800 x 600 buffer
    // is scaled by 2.0 both ways. `tformFilter` decides whether it is smoothed.
    gxCanvas* scaled = transformCanvas(*loaded, float(target.width()) / float(loaded->width()), 0, 0,
                                       float(target.height()) / float(loaded->height()), state.tformFilter);
    // Freed before `scaled` is tested, so the loaded canvas does not leak when the transform
    // fails.
    d.freeCanvas(loaded);
    if (!scaled) return 0;
    const int ox = target.originX(), oy = target.originY();
    // The blit would otherwise be shifted by the script's Origin. It is put back afterwards, as
    // loading must not alter the drawing state.
    target.setOrigin(0, 0);
    target.blit(0, 0, *scaled, 0, 0, scaled->width(), scaled->height(), true);
    target.setOrigin(ox, oy);
    d.freeCanvas(scaled);
    return 1;
}

int32_t SaveBuffer(int32_t buffer, StringRecord* file) {
    Str name(file);
    gxCanvas& c = bufferOf(buffer);
    c.lock();
    // The result is kept so that the buffer is unlocked whether or not saving worked. The resolved
    // path is a temporary that lives until the end of this statement, long enough for `c_str`.
    const bool ok = gxSaveBmp(c, kvResolvePath(name.view()).c_str());
    c.unlock();
    return ok ? 1 : 0;
}

void LockBuffer(int32_t buffer) { bufferOf(buffer).lock(); }
void UnlockBuffer(int32_t buffer) { bufferOf(buffer).unlock(); }

int32_t ReadPixel(int32_t x, int32_t y, int32_t buffer) { return int32_t(bufferOf(buffer).readPixel(x, y)); }

void WritePixel(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
    bufferOf(buffer).writePixel(x, y, uint32_t(argb));
}

// The fast variants skip origin and viewport.
int32_t ReadPixelFast(int32_t x, int32_t y, int32_t buffer) {
    // Handle 0 with a current buffer skips the lookup. With no current buffer, bufferOf is still
    // called so that the usual error is raised.
    const gxCanvas* c = buffer == 0 ? state.current : nullptr;
    if (!c) c = &bufferOf(buffer);
    return int32_t(c->readPixelChecked(x, y));
}

// Kept out of WritePixelFast so that the common case (the current buffer)
// needs no stack frame.
[[gnu::noinline]] void writePixelFastTo(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
    bufferOf(buffer).writePixelChecked(x, y, uint32_t(argb));
}

void WritePixelFast(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
    gxCanvas* c = state.current;
    if (buffer != 0 || !c) [[unlikely]]
        return writePixelFastTo(x, y, argb, buffer);
    c->writePixelChecked(x, y, uint32_t(argb));
}

void CopyPixel(int32_t srcX, int32_t srcY, int32_t srcBuffer, int32_t destX, int32_t destY, int32_t destBuffer) {
    gxCanvas& src = bufferOf(srcBuffer);
    bufferOf(destBuffer).copyPixel(srcX, srcY, src, destX, destY);
}

void CopyPixelFast(int32_t srcX, int32_t srcY, int32_t srcBuffer, int32_t destX, int32_t destY, int32_t destBuffer) {
    gxCanvas& src = bufferOf(srcBuffer);
    gxCanvas& dst = bufferOf(destBuffer);
    // Both handles are looked up before this test, so a bad one is an error even for pixels
    // outside. The unsigned comparison catches negatives as well: -1 becomes 4294967295, which is
    // beyond any width.
    if (uint32_t(srcX) >= uint32_t(src.width()) || uint32_t(srcY) >= uint32_t(src.height())) return;
    if (uint32_t(destX) >= uint32_t(dst.width()) || uint32_t(destY) >= uint32_t(dst.height())) return;
    // The native value is copied as it stands, without passing through ARGB as ReadPixel and
    // WritePixel do.
    dst.writeNative(destX, destY, src.readNative(srcX, srcY));
    dst.touch();
}

void Origin(int32_t x, int32_t y) { current().setOrigin(x, y); }

void Viewport(int32_t x, int32_t y, int32_t width, int32_t height) { current().setViewport(x, y, width, height); }

void Color(int32_t red, int32_t green, int32_t blue) {
    // Packs red, green and blue from bit 16 down: 255, 128, 0 gives 0x00FF8000. It is kept in
    // `state` as well as the canvas so that the next SetBuffer carries the colour over.
    state.color = uint32_t(red << 16) | (uint32_t(green & 0xFFFFFF) << 8) | uint32_t(blue);
    current().setColor(state.color);
}

void GetColor(int32_t x, int32_t y) {
    gxCanvas& c = current();
    // The pixel read becomes the drawing colour, for this buffer and for those selected later.
    state.color = c.readPixel(x, y);
    c.setColor(state.color);
}

int32_t ColorRed() {
    const gxCanvas& c = current();
    // Converts the canvas's native colour back instead of reading `state.color`, so the result is
    // what the buffer's format can hold and may differ from the value given to Color at low
    // depths.
    return int32_t((c.format().fromNative(c.colorNative()) >> 16) & 255);
}

int32_t ColorGreen() {
    const gxCanvas& c = current();
    return int32_t((c.format().fromNative(c.colorNative()) >> 8) & 255);
}

int32_t ColorBlue() {
    const gxCanvas& c = current();
    return int32_t(c.format().fromNative(c.colorNative()) & 255);
}

void ClsColor(int32_t red, int32_t green, int32_t blue) {
    // Packed as in Color. It takes effect at the next Cls; nothing is cleared here.
    state.clsColor = uint32_t(red << 16) | (uint32_t(green & 0xFFFFFF) << 8) | uint32_t(blue);
    current().setClsColor(state.clsColor);
}

void Cls() { current().cls(); }
void Plot(int32_t x, int32_t y) { current().plot(x, y); }
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { current().line(x1, y1, x2, y2); }
void Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
    current().rect(x, y, width, height, solid != 0);
}
void Oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
    current().oval(x, y, width, height, solid != 0);
}

void CopyRect(int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t destX, int32_t destY,
              int32_t srcBuffer, int32_t destBuffer) {
    // Either handle may be 0 for the current buffer, so with both left out the rectangle is copied
    // within one canvas.
    gxCanvas& src = bufferOf(srcBuffer);
    bufferOf(destBuffer).blit(destX, destY, src, srcX, srcY, width, height, true);
}
