// host/gxhost.cpp: the platform-neutral half of the runtime layer: who
// hears the reports, what suspend and resume mean to the debug sink, the
// single open host, and the sink used when a program brings none.
#include "host/gxhost.h"

#include "host/input_event.h"

namespace {
gxHost* openHost = nullptr;
}

gxHost* gxHost::open(const std::string& commandLine, DebugSink& sink) {
    if (openHost) return nullptr;
    openHost = new gxHost(commandLine, sink);
    kvSetReporter(openHost);
    return openHost;
}

void gxHost::close(gxHost* host) {
    if (!host) return;
    if (kvReporterOrNull() == host) kvSetReporter(nullptr);
    if (openHost == host) openHost = nullptr;
    delete host;
}

gxHost* gxHost::current() { return openHost; }

bool gxHost::idle() {
    kvSendWaitingLogs();
    pump(0);
    while (suspended_ && !endRequested_) pump(100);
    return !endRequested_;
}

bool gxHost::idleWait(int ms) {
    kvSendWaitingLogs();
    pump(ms);
    while (suspended_ && !endRequested_) pump(100);
    return !endRequested_;
}

void gxHost::seriousError(const char* text) {
    endRequested_ = true;
    suspend();
    sink_.onMessage(text, true);
}

void gxHost::information(const char* text) {
    endRequested_ = true;
    suspend();
    sink_.onMessage(text, false);
}

bool gxHost::stop() {
    sink_.onStop();
    suspend();
    return idle();
}

void gxHost::log(const char* text) { sink_.onLog(text); }

void gxHost::statement(intptr_t position, intptr_t file) { sink_.onStatement(position, file); }

void gxHost::enter(intptr_t frame, intptr_t environment, intptr_t function) {
    sink_.onEnter(frame, environment, function);
}

void gxHost::leave() { sink_.onLeave(); }

void gxHost::suspend() {
    if (suspended_) return;
    resetInput();
    suspended_ = true;
    // A full-screen program steps aside so the desktop (and any message
    // box) can be seen; returning to the window resumes it.
    if (graphicsState_ == 3) showDesktop();
    sink_.onSuspend();
}

void gxHost::resume() {
    if (!suspended_) return;
    resetInput();
    suspended_ = false;
    sink_.onResume();
}

void gxHost::setScreen(gxScreen* screen) {
    screen_ = screen;
    resetInput();
}

void gxHost::frameShown() {
    if (frameObserver_) frameObserver_->onFrameShown(*this);
}

void gxHost::deliverInput(const gxInputEvent& event) {
    if (inputFilter_ && !inputFilter_->onInput(event)) return;
    passInput(event);
}

void gxHost::passInput(const gxInputEvent& event) {
    if (event.type == gxInputEventType::KeyDown && !event.repeat) keyHit_ = true;
    if (inputSink_) inputSink_->onInputEvent(event);
}

void gxHost::applyFocus(bool gained) {
    // Keys held while the focus moves never see their release.
    gxInputEvent focus;
    focus.type = gxInputEventType::Focus;
    focus.code = gained;
    passInput(focus);
    // Leaving a full-screen program suspends it (Alt+Tab); coming back
    // resumes it.
    if (graphicsState_ != 3) return;
    if (!gained && !suspended_) suspend();
    if (gained && suspended_) resume();
}

// Keys held across a suspension or a mode change read as up afterwards.
void gxHost::resetInput() {
    gxInputEvent reset;
    reset.type = gxInputEventType::Reset;
    passInput(reset);
}

void SilentDebugSink::onMessage(const char* text, bool serious) {
    if (serious) gxHost::messageBox("Error!", text);
}
