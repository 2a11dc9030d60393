/*
 * Implements the rules every binding shares: which forms exist, loading, modal and modeless
 * showing, unloading, activation, timers, probes, origin checks and the start-up run. Native work
 * goes through the ...Impl hooks, while the state that decides when things happen (forms_,
 * activeForm_, lastShown_, the timer and probe maps) lives here. Timer and probe callbacks are
 * kept in maps by id and removed before they run, so a later cancel or a repeated report finds
 * nothing. Every handler the host runs passes through dispatch, which turns an escaping error into
 * the run-time error report.
 */
#include "host/host.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "host/program_end.h"

namespace host {

Host::~Host() = default;

void Host::registerForm(Form& form) { forms_.push_back(&form); }

void Host::unregisterForm(Form& form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
    // Clearing activeForm_ keeps a pointer to a form that is going away from being compared later.
    if (activeForm_ == &form) activeForm_ = nullptr;
}

bool Host::anyFormLoaded() const {
    return std::any_of(forms_.begin(), forms_.end(), [](const Form* f) { return f->isLoaded(); });
}

void Host::LoadForm(Form& form) {
    if (form.isLoaded()) return;
    form.native_ = createWindowImpl(form.name(), form.design(), form);
    form.shown_ = false;
    // loadCount_ rises on every load, so a modal loop can tell a reload from the load it started
    // with.
    ++form.loadCount_;
    if (form.loadStep_) form.loadStep_();
}

void Host::ShowModal(Form& form) {
    LoadForm(form);
    if (!form.isLoaded()) return;  // its load step unloaded it
    // The modal loop also ends when the form was unloaded and loaded again inside a handler: shown
    // at count 3, a reload makes it 4 and the loop returns.
    const unsigned load = form.loadCount_;
    form.shown_ = true;
    form.waitingForUser_ = false;
    // shownSerial_ orders shows so that startedAgain can find the window shown last.
    form.shownSerial_ = ++lastShown_;
    form.native_->show(ShowMode::Modal, Activation::TakeFocus);
    runLoopImpl(Loop::Modal, [&] { return !form.isLoaded() || form.loadCount_ != load; });
}

void Host::ShowModeless(Form& form, Activation activation) {
    LoadForm(form);
    if (!form.isLoaded()) return;
    // A form already waiting for the user stays waiting; asking again without the keyboard does
    // not even change its show order.
    if (activation == Activation::LeaveFocus && form.waitingForUser_) return;
    // A waiting form counts as shown but has never reached the screen, so it is not treated as
    // visible here.
    const bool wasShown = form.shown_ && !form.waitingForUser_;
    form.shown_ = true;
    form.shownSerial_ = ++lastShown_;
    // A window on screen already stays as it is; a new one that would take the keyboard waits.
    if (activation == Activation::LeaveFocus && !wasShown && !showsWithoutFocusImpl()) {
        form.waitingForUser_ = true;
        return;
    }
    form.waitingForUser_ = false;
    form.native_->show(ShowMode::Modeless, activation);
}

void Host::showWaiting(Form& form) {
    form.waitingForUser_ = false;
    form.native_->show(ShowMode::Modeless, Activation::TakeFocus);
}

void Host::UnloadForm(Form& form) {
    if (!form.isLoaded()) return;
    // Move the window out first so the form counts as unloaded while its window goes away.
    std::unique_ptr<NativeWindow> window = std::move(form.native_);
    form.shown_ = false;
    form.waitingForUser_ = false;
    form.windowGone();
    if (activeForm_ == &form) activeForm_ = nullptr;
    window.reset();
}

void Host::formActivated(Form& form) {
    if (activeForm_ != &form) {
        activeForm_ = &form;
        // The activate step runs only when the active form changes, not each time the program
        // regains the keyboard.
        if (form.activateStep_) dispatch(form.activateStep_);
    }
    // The user has come to the program: what waited for them appears now, with the keyboard.
    for (Form* waiting : forms_)
        if (waiting->isLoaded() && waiting->waitingForUser_) showWaiting(*waiting);
}

void Host::PumpMessages() { pumpImpl(); }

void Host::EndProgram() {
    endProgramImpl(0);
    std::abort();  // a binding's end never returns
}

std::string Host::ProgramFolder() { return programFolderImpl(); }
Twips Host::ScreenWidth() { return screenWidthImpl(); }
Twips Host::ScreenHeight() { return screenHeightImpl(); }

Host::Choice Host::Ask(std::string_view text, std::string_view defaultAnswer, std::string_view otherAnswer) {
    return askImpl(std::string(text), std::string(defaultAnswer), std::string(otherAnswer));
}

bool Host::KeyboardInOtherProgram() { return keyboardInOtherProgramImpl(); }

Host::TimerId Host::StartTimer(Milliseconds delay, std::function<void()> step) {
    const TimerId timer = ++lastTimer_;
    timers_.emplace(timer, std::move(step));
    // Negative delays reach the binding as zero.
    startTimerImpl(timer, std::max(delay, Milliseconds{0}));
    return timer;
}

void Host::CancelTimer(TimerId timer) {
    if (timers_.erase(timer) > 0) cancelTimerImpl(timer);
}

void Host::timerElapsed(TimerId timer) {
    auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    // The step is taken out and erased before it runs, so it may start or cancel timers freely and
    // a second report of the same id does nothing.
    std::function<void()> step = std::move(found->second);
    timers_.erase(found);
    dispatch(step);
}

Host::ProbeId Host::Probe(std::string_view address, std::function<void(const ProbeResult&)> done) {
    const ProbeId probe = ++lastProbe_;
    probes_.emplace(probe, std::move(done));
    probeImpl(probe, std::string(address));
    return probe;
}

void Host::CancelProbe(ProbeId probe) {
    if (probes_.erase(probe) > 0) cancelProbeImpl(probe);
}

void Host::probeFinished(ProbeId probe, const ProbeResult& result) {
    auto found = probes_.find(probe);
    if (found == probes_.end()) return;
    std::function<void(const ProbeResult&)> done = std::move(found->second);
    probes_.erase(found);
    // Capturing done and result by reference holds because dispatch runs the lambda before
    // returning.
    dispatch([&] { done(result); });
}

void Host::networkChanged() {
    if (networkChangedStep_) dispatch(networkChangedStep_);
}

void Host::startedAgain() {
    Form* latest = nullptr;
    for (Form* form : forms_)
        if (form->isLoaded() && form->isShown() &&
            (latest == nullptr || form->shownSerial_ > latest->shownSerial_))
            latest = form;
    if (latest == nullptr) return;
    // A waiting form's window was never shown, so it is shown with the keyboard rather than
    // brought to the front.
    if (latest->waitingForUser_)
        showWaiting(*latest);
    else
        latest->native_->present();
}

std::optional<std::string> Host::OriginOf(std::string_view address) {
    std::string origin = originOfImpl(address);
    // Empty and "null" both mean the address has no origin.
    if (origin.empty() || origin == "null") return std::nullopt;
    return origin;
}

bool Host::SameOrigin(std::string_view a, std::string_view b) {
    const auto first = OriginOf(a);
    // Two addresses that both lack an origin compare unequal, since the first origin must exist.
    return first && first == OriginOf(b);
}

void Host::SetInsideOrigins(const std::vector<std::string>& addresses) {
    insideOrigins_.clear();
    for (const std::string& address : addresses)
        if (auto origin = OriginOf(address)) insideOrigins_.insert(std::move(*origin));
}

LinkDestination Host::WhereNavigationGoes(std::string_view address, NavigationStart start, RequestBody body) {
    // The policy gets the binding's raw spelling, empty or "null" included, rather than OriginOf's
    // result.
    return WhereLinkGoes(address, start, body, insideOrigins_,
                         [this](std::string_view target) { return originOfImpl(target); });
}

void Host::noProgramFor(const std::string& address) {
    if (noProgramForStep_) dispatch([&] { noProgramForStep_(address); });
}

double Host::RandomFraction() { return randomFractionImpl(); }

int Host::Run(Form& startup) {
    dispatch([&] {
        LoadForm(startup);
        // A load step that unloads the start-up form leaves it unshown, and with no form loaded
        // the main loop's condition holds at once.
        if (startup.isLoaded()) ShowModeless(startup);
    });
    runLoopImpl(Loop::Main, [this] { return !anyFormLoaded(); });
    // Run itself only returns 0; other statuses come through endProgramImpl or the error report,
    // which do not return here.
    return 0;
}

void Host::dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const ProgramEnd&) {
        throw;  // the headless binding's way of ending the program; not an error
    } catch (const std::exception& error) {
        reportRuntimeError(error.what());
    } catch (...) {
        reportRuntimeError("unknown error");
    }
}

void Host::reportRuntimeError(std::string_view message) {
    reportRuntimeErrorImpl(std::string(message));
    std::abort();  // a binding's report never returns
}

}  // namespace host
