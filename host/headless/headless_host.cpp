/*
 * Runs a program's forms with no screen, as a scripted test drives them. Script calls such as
 * click or follow queue described Events, and the run calls play them in order, writing each step
 * to the log through record. Each HeadlessWindow registers itself in windows_ under its form name
 * with a fresh serial, so a queued event checks that serial and is dropped once its window has
 * gone. Time is a virtual clock that only advanceTime moves, and timers fire in due order. Network
 * answers come from a function the script supplies, and they decide which navigation events
 * follow. The program ends by throwing ProgramEnd, which guarded catches.
 */
#include "host/headless/headless_host.h"

#include <algorithm>
#include <cmath>

#include "host/program_end.h"

namespace host::headless {

namespace {

// Only Modal prints as "modal"; every other mode is logged as "modeless".
const char* modeName(ShowMode mode) { return mode == ShowMode::Modal ? "modal" : "modeless"; }

// For a floating value, std::to_string writes six decimals; trailing zeros and then a bare point
// are cut, so 12.500000 logs as "12.5" and 0.000000 becomes "0." and then "0".
std::string formatTwips(Twips value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

// The generator starts from a fixed seed, so randomFractionImpl returns the same sequence on every
// run and logs stay repeatable.
HeadlessHost::HeadlessHost(std::string programFolder, ScreenFacts screen)
    : programFolder_(std::move(programFolder)), screen_(screen) {
    random_ = [engine = std::mt19937(20261212)]() mutable {
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
}

HeadlessHost::~HeadlessHost() = default;

// --- script ------------------------------------------------------------------------------------

void HeadlessHost::queueInput(const std::string& description, std::string form,
                              std::function<void(HeadlessWindow&)> act) {
    // The window is looked up when the event plays, not when it is queued, because earlier events
    // may load or unload it. A window that is missing or not shown fails the script, and that ends
    // the run with status 99.
    pending_.push_back(Event{description, [this, description, form = std::move(form), act = std::move(act)] {
                                 auto found = windows_.find(form);
                                 if (found == windows_.end() || !found->second->shown())
                                     failScript("input for " + form + ", which is not shown: " + description);
                                 act(*found->second);
                             }});
}

void HeadlessHost::click(std::string_view form, std::string_view control) {
    // The string_view arguments are copied into strings, because the queued lambda runs after this
    // call has returned.
    std::string name(control);
    queueInput("click " + std::string(form) + "." + name, std::string(form),
               [name](HeadlessWindow& window) { window.events_.nativeClicked(name); });
}

void HeadlessHost::pressKey(std::string_view form, std::string_view control, std::int16_t code) {
    std::string name(control);
    queueInput("key " + std::to_string(code) + " " + std::string(form) + "." + name, std::string(form),
               [name, code](HeadlessWindow& window) { window.events_.nativeKeyPress(name, code); });
}

void HeadlessHost::typeText(std::string_view form, std::string_view control, std::string_view text) {
    std::string name(control);
    std::string typed(text);
    queueInput("type " + std::string(form) + "." + name + " " + typed, std::string(form),
               [this, name, typed](HeadlessWindow& window) {
                   // The box is emptied first and then filled one character at a time, with a key
                   // press for each. Typing "ab" into a box that holds "xyz" gives "a" and then
                   // "ab", and each handler sees the text so far.
                   window.texts_[name].clear();
                   // The serial and form name are copied because a handler may close the window.
                   // The window is then looked up again for every character, and typing stops if
                   // it has gone or a newer window now holds the name.
                   const unsigned serial = window.serial_;
                   const std::string form = window.formName_;
                   for (char c : typed) {
                       // A key press handler may close the window under the typing hand.
                       auto found = windows_.find(form);
                       if (found == windows_.end() || found->second->serial_ != serial) return;
                       found->second->texts_[name] += c;
                       found->second->events_.nativeKeyPress(name, static_cast<unsigned char>(c));
                   }
               });
}

void HeadlessHost::contextCommand(std::string_view form, std::string_view control, std::string_view command) {
    std::string name(control);
    std::string caption(command);
    queueInput(
        "context " + std::string(form) + "." + name + " " + caption, std::string(form),
        [name, caption](HeadlessWindow& window) { window.events_.nativeContextCommand(name, caption); });
}

// Sends the close request that a click on the window's close box sends, with PageGuards::Ask.
void HeadlessHost::closeBox(std::string_view form) {
    queueInput("close box " + std::string(form), std::string(form),
               [](HeadlessWindow& window) { window.events_.nativeCloseRequested(PageGuards::Ask); });
}

void HeadlessHost::activate(std::string_view form) {
    queueInput("activate " + std::string(form), std::string(form), [this](HeadlessWindow& window) {
        // Takes the same three steps as show with TakeFocus and as present: keyboard focus returns
        // to this program, the window's attention flag clears, and then the window is told.
        keyboardElsewhere_ = false;
        window.wantsAttention_ = false;
        window.events_.nativeActivated();
    });
}

void HeadlessHost::clickBarAction(std::string_view form, std::string_view control) {
    std::string name(control);
    queueInput("bar-action " + std::string(form) + "." + name, std::string(form),
               [this, name](HeadlessWindow& window) {
                   // bars_ holds only bars that are shown, since hideBar erases them, so clicking
                   // the action of a hidden bar fails the script.
                   if (window.bars_.find(name) == window.bars_.end())
                       failScript("a click on " + name + ", which is hidden");
                   window.events_.nativeBarAction(name);
               });
}

void HeadlessHost::pressReload(std::string_view form, std::string_view control) {
    std::string name(control);
    queueInput("reload-key " + std::string(form) + "." + name, std::string(form),
               [name](HeadlessWindow& window) { window.events_.nativeReloadRequested(name); });
}

void HeadlessHost::refusePopups(std::string_view form, std::string_view control) {
    std::string name(control);
    queueInput("popups-refused " + std::string(form) + "." + name, std::string(form),
               [name](HeadlessWindow& window) { window.events_.nativePopupsRefused(name); });
}

void HeadlessHost::changeNetwork() {
    // Needs no window, so it goes straight onto pending_ without the shown-window check.
    pending_.push_back(Event{"network-changed", [this] { networkChanged(); }});
}

void HeadlessHost::startAgain() {
    pending_.push_back(Event{"started-again", [this] { startedAgain(); }});
}

void HeadlessHost::resizeByUser(std::string_view form, int outerWidthPx, int outerHeightPx) {
    // Changes only the stored outer size; the client size and any control that fills it follow
    // through clientWidthPx and clientHeightPx. No event reaches the program.
    queueInput("resize " + std::string(form), std::string(form),
               [outerWidthPx, outerHeightPx](HeadlessWindow& window) {
                   window.outerWidthPx_ = outerWidthPx;
                   window.outerHeightPx_ = outerHeightPx;
               });
}

void HeadlessHost::reportNavigateError(std::string_view form, std::string_view control,
                                       NavigationFailure failure) {
    std::string name(control);
    queueInput("navigate-error " + std::string(form) + "." + name, std::string(form),
               [name, failure = std::move(failure)](HeadlessWindow& window) {
                   window.events_.nativeNavigateError(name, failure);
               });
}

void HeadlessHost::pageNavigates(std::string_view form, std::string_view control, std::string_view address,
                                 NavigationKind kind) {
    std::string name(control);
    std::string to(address);
    // Records the address the page went to and then runs an ordinary navigation, so the network
    // answer decides which events follow.
    queueInput("page-navigates " + std::string(form) + "." + name + " " + to, std::string(form),
               [this, name, to, kind](HeadlessWindow& window) {
                   window.addresses_[name] = to;
                   navigated(window, name, to, kind);
               });
}

void HeadlessHost::crashPage(std::string_view form, std::string_view control, PageLoss loss) {
    std::string name(control);
    queueInput("page-crashed " + std::string(form) + "." + name, std::string(form),
               [name, loss](HeadlessWindow& window) { window.events_.nativePageCrashed(name, loss); });
}

void HeadlessHost::engineAsksUser(std::string_view form, std::string_view control) {
    std::string name(control);
    queueInput("engine-asks " + std::string(form) + "." + name, std::string(form),
               [name](HeadlessWindow& window) { window.events_.nativeWaitingForUser(name); });
}

void HeadlessHost::userAnswersEngine(std::string_view form, std::string_view control) {
    std::string name(control);
    queueInput("user-answers " + std::string(form) + "." + name, std::string(form),
               [name](HeadlessWindow& window) { window.events_.nativeUserAnswered(name); });
}

void HeadlessHost::answerLeaveQuestion(std::string_view form, std::string_view control, LeaveAnswer answer) {
    std::string name(control);
    queueInput(std::string(answer == LeaveAnswer::Leave ? "leave-page " : "stay-on-page ") +
                   std::string(form) + "." + name,
               std::string(form), [answer, name](HeadlessWindow& window) {
                   // Only Leave tells the program that the pages closed; Stay still plays as a
                   // logged event but sends nothing.
                   if (answer == LeaveAnswer::Leave) window.events_.nativePagesClosed(name);
               });
}

void HeadlessHost::follow(std::string_view form, std::string_view control, std::string_view address,
                          NavigationStart start, NavigationKind kind, RequestBody body) {
    std::string name(control);
    std::string to(address);
    queueInput("follow " + std::string(form) + "." + name + " " + to, std::string(form),
               [this, name, to, start, kind, body](HeadlessWindow& window) {
                   // The navigation rule chooses: an Inside address navigates the view, a Desktop
                   // one is handed off, and any other is only logged as refused.
                   switch (WhereNavigationGoes(to, start, body)) {
                       case LinkDestination::Inside:
                           window.addresses_[name] = to;
                           navigated(window, name, to, kind);
                           break;
                       case LinkDestination::Desktop:
                           handToDesktop(to);
                           break;
                       case LinkDestination::Nowhere:
                           record("refused " + to);
                           break;
                   }
               });
}

void HeadlessHost::openWindow(std::string_view form, std::string_view control, std::string_view address,
                              NavigationStart start) {
    std::string to(address);
    queueInput("open-window " + std::string(form) + "." + std::string(control) + " " + to, std::string(form),
               [this, to, start](HeadlessWindow&) {
                   // An Inside popup is only logged and kept in popups_; no window is created for
                   // it.
                   switch (WhereNavigationGoes(to, start)) {
                       case LinkDestination::Inside:
                           record("popup " + to);
                           popups_.push_back(to);
                           break;
                       case LinkDestination::Desktop:
                           handToDesktop(to);
                           break;
                       case LinkDestination::Nowhere:
                           record("refused " + to);
                           break;
                   }
               });
}

// With no desktopOpens_ hook, or when the hook returns true, the handoff succeeds quietly. When
// the hook returns false, noProgramFor is queued as an event rather than called at once.
void HeadlessHost::handToDesktop(const std::string& address) {
    record("handed-to-desktop " + address);
    handedToDesktop_.push_back(address);
    if (!desktopOpens_ || desktopOpens_(address)) return;
    // The desktop answers later, as a launch does.
    pending_.push_back(Event{"no-program " + address, [this, address] { noProgramFor(address); }});
}

void HeadlessHost::setNetwork(std::function<Answer(std::string_view)> answer, Delivery delivery) {
    network_ = std::move(answer);
    // failureDelivery_ picks the queue for navigation failures. late_ plays only when pending_ is
    // empty, so Late failures arrive after everything else already queued.
    failureDelivery_ = delivery;
}

void HeadlessHost::failNavigations(std::function<bool(std::string_view)> fails, Delivery delivery) {
    setNetwork(
        [fails = std::move(fails)](std::string_view address) {
            // Every address that fails gets ConnectionRefused, and every other address gets the
            // default response.
            return fails(address) ? Answer::fail(FailureReason::ConnectionRefused) : Answer::respond();
        },
        delivery);
}

// --- running -----------------------------------------------------------------------------------

void HeadlessHost::guarded(const std::function<void()>& body) {
    // Once the program has ended, each later start, run or advance does nothing except leave this
    // script error.
    if (ended()) {
        scriptError_ = "the program has ended; nothing more runs";
        return;
    }
    try {
        // endProgramImpl, reportRuntimeErrorImpl and failScript each store the exit status before
        // they throw, so the catch only has to stop the unwinding.
        body();
    } catch (const ProgramEnd&) {
        // The status was recorded where the program ended.
    }
}

void HeadlessHost::start(Form& startup) {
    guarded([&] { Run(startup); });
}

void HeadlessHost::runUntilIdle() {
    guarded([&] { runDue(); });
}

void HeadlessHost::runDue() {
    // Plays queued events until they run out or no form is loaded.
    runLoopImpl(Loop::Main, [this] { return !anyFormLoaded(); });
}

void HeadlessHost::advanceTime(Milliseconds span) {
    guarded([&] {
        // The target is fixed before anything runs. Each due timer moves the clock to its own due
        // time before it fires, and what it queues runs before the next timer is taken, so a timer
        // started within the span also fires. For example, from 0 with span 1000 and timers at 300
        // and 700, the clock goes to 300, then 700, then 1000.
        const Milliseconds target = now_ + span;
        runDue();
        while (!ended() && !dueTimers_.empty() && dueTimers_.begin()->first <= target) {
            auto first = dueTimers_.begin();
            now_ = first->first;
            const TimerId timer = first->second;
            dueTimers_.erase(first);
            record("time " + std::to_string(now_.count()) + " ms");
            timerElapsed(timer);
            runDue();
        }
        // When the program ends partway, the clock stays at the last timer that fired.
        if (!ended()) now_ = target;
    });
}

void HeadlessHost::startTimerImpl(TimerId timer, Milliseconds delay) {
    // The due time counts from the virtual clock, not from wall time.
    dueTimers_.emplace(now_ + delay, timer);
}

void HeadlessHost::cancelTimerImpl(TimerId timer) {
    // Searches by id and removes the first match; an unknown or already fired id changes nothing.
    for (auto it = dueTimers_.begin(); it != dueTimers_.end(); ++it)
        if (it->second == timer) {
            dueTimers_.erase(it);
            return;
        }
}

void HeadlessHost::probeImpl(ProbeId probe, const std::string& address) {
    record("probe " + address);
    probed_.push_back(address);
    // With no network function set, every probe gets the default response.
    const Answer answer = network_ ? network_(address) : Answer::respond();
    switch (answer.kind) {
        case Answer::Kind::Response:
        case Answer::Kind::NoPage:
        case Answer::Kind::Redirect:  // a probe does not follow: any answer tells enough
        case Answer::Kind::Stall:     // a probe needs no more than the status
            // Answers come back later as queued events, never during the call that started the
            // probe.
            pending_.push_back(
                Event{"probe-answer " + address + " " + std::to_string(answer.status), [this, probe, answer] {
                          probeFinished(
                              probe, ProbeResult{.status = answer.status, .retryAfter = answer.retryAfter});
                      }});
            break;
        case Answer::Kind::Failure:
            pending_.push_back(
                Event{"probe-failed " + address, [this, probe, answer] {
                          probeFinished(probe, ProbeResult{.reason = answer.reason, .detail = answer.detail});
                      }});
            break;
        case Answer::Kind::NoAnswer:
            // A probe with no answer waits on a kProbeTimeout timer, which only advanceTime can
            // fire. The timer id is kept so cancelProbeImpl can stop it, and the callback removes
            // its own entry before it reports.
            probeTimeouts_[probe] = StartTimer(kProbeTimeout, [this, probe] {
                probeTimeouts_.erase(probe);
                probeFinished(probe, ProbeResult{.reason = FailureReason::NoAnswer});
            });
            break;
    }
}

void HeadlessHost::cancelProbeImpl(ProbeId probe) {
    record("probe-cancelled");
    auto timeout = probeTimeouts_.find(probe);
    // Only a probe still waiting on its timeout has something to cancel here; answer events
    // already queued for other probes stay in the queue.
    if (timeout == probeTimeouts_.end()) return;
    CancelTimer(timeout->second);
    probeTimeouts_.erase(timeout);
}

double HeadlessHost::randomFractionImpl() { return random_(); }

void HeadlessHost::trustOriginImpl(const std::string& origin) {
    record("trust-origin " + origin);
    trustedOrigin_ = origin;
}

void HeadlessHost::trustForKerberosImpl(const std::string& sites) {
    record("kerberos-sites " + sites);
    kerberosSites_ = sites;
}

std::string HeadlessHost::originOfImpl(std::string_view address) {
    const auto found = originSpellings_.find(address);
    // A spelling the script registered for an address wins; any other address goes through
    // SimpleOrigin.
    return found != originSpellings_.end() ? found->second : SimpleOrigin(address);
}

void HeadlessHost::handle(const Event& event) {
    // The event is logged before it runs, so anything it logs appears after it.
    record("event " + event.description);
    event.handle();
}

void HeadlessHost::runLoopImpl(Loop loop, const std::function<bool()>& done) {
    while (!done()) {
        // pending_ always goes first; late_ is used only when pending_ is empty.
        std::deque<Event>* queue = !pending_.empty() ? &pending_ : !late_.empty() ? &late_ : nullptr;
        if (queue == nullptr) {
            // The main loop returns when idle, and a later runUntilIdle resumes it. A modal loop
            // cannot return until it is done, so a modal loop with nothing queued fails the
            // script.
            if (loop == Loop::Main) return;  // idle: the test may queue more and run again
            failScript("a modal window waits for input that the script does not give");
        }
        Event event = std::move(queue->front());
        queue->pop_front();
        handle(event);
    }
    // Exit status 0 is recorded only when the main loop ended because no form is still loaded, not
    // when it stopped idle.
    if (loop == Loop::Main && !anyFormLoaded()) {
        record("end 0");
        exitStatus_ = 0;
    }
}

void HeadlessHost::pumpImpl() {
    record("pump");
    // Only what was pending when the pump began; what those events queue waits for later.
    for (std::size_t count = pending_.size(); count > 0 && !pending_.empty(); --count) {
        Event event = std::move(pending_.front());
        pending_.pop_front();
        handle(event);
    }
}

void HeadlessHost::endProgramImpl(int status) {
    record("end " + std::to_string(status));
    exitStatus_ = status;
    // Caught by guarded; the rest of the run unwinds.
    throw ProgramEnd{status};
}

void HeadlessHost::reportRuntimeErrorImpl(const std::string& message) {
    record("error " + message);
    runtimeError_ = message;
    exitStatus_ = 1;
    throw ProgramEnd{1};
}

void HeadlessHost::failScript(const std::string& why) {
    record("script error " + why);
    scriptError_ = why;
    // Status 99 keeps script errors apart from the program's own end statuses and from runtime
    // errors, which use 1.
    exitStatus_ = 99;
    throw ProgramEnd{99};
}

Host::Choice HeadlessHost::askImpl(const std::string& text, const std::string& defaultAnswer,
                                   const std::string& otherAnswer) {
    // Scripted answers are used up in order; once they run out, every question gets Default. The
    // log shows the caption of the chosen answer.
    Choice answer = Choice::Default;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    record("question " + text + " [" + defaultAnswer + "] [" + otherAnswer + "] -> " +
           (answer == Choice::Default ? defaultAnswer : otherAnswer));
    messages_.push_back(text);
    return answer;
}

std::unique_ptr<NativeWindow> HeadlessHost::createWindowImpl(const std::string& formName,
                                                             const FormDesign& design, NativeEvents& events) {
    record("load " + formName);
    // Each window takes the next serial, so a form loaded again gets a different serial from its
    // earlier window.
    return std::make_unique<HeadlessWindow>(*this, formName, design, events, nextWindowSerial_++);
}

const HeadlessWindow* HeadlessHost::window(std::string_view form) const {
    auto found = windows_.find(form);
    // Returns null for a form that is not loaded.
    return found == windows_.end() ? nullptr : found->second;
}

HeadlessHost::Event HeadlessHost::windowEvent(std::string description, const HeadlessWindow& window,
                                              std::function<void(HeadlessWindow&)> act) {
    // The form name and serial are captured instead of the window reference, so an event that
    // outlives its window finds a different serial or no entry and does nothing.
    return Event{std::move(description),
                 [this, form = window.formName_, serial = window.serial_, act = std::move(act)] {
                     // A window closed since then has nobody left to tell.
                     auto found = windows_.find(form);
                     if (found == windows_.end() || found->second->serial_ != serial) return;
                     act(*found->second);
                 }};
}

void HeadlessHost::navigated(HeadlessWindow& window, std::string_view control, std::string_view address,
                             NavigationKind kind) {
    const std::string name(control);
    const std::string to(address);
    // Each navigation, reload or stop raises this view's counter. ifCurrent skips any event whose
    // navigation is no longer the latest: after navigate A (serial 1) and then navigate B (serial
    // 2), A's queued events see 2 and do nothing.
    const unsigned navigation = ++window.navigationSerials_[name];
    const std::string where = window.formName_ + "." + name + " " + to;
    // What a navigation replaced or stopped since would report is dropped, as the engine does.
    auto ifCurrent = [name, navigation](std::function<void(HeadlessWindow&)> act) {
        return [name, navigation, act = std::move(act)](HeadlessWindow& w) {
            if (w.navigationSerials_[name] == navigation) act(w);
        };
    };
    // The started event is queued first, so it always plays before the answer, finish, end or
    // failure of the same navigation.
    pending_.push_back(windowEvent("started " + where, window, ifCurrent([name, to, kind](HeadlessWindow& w) {
                                       w.events_.nativeNavigationStarted(name, to, kind);
                                   })));
    const bool blank = to == "about:blank";
    // about:blank never asks the network.
    Answer answer = blank || !network_ ? Answer::respond() : network_(to);
    // Redirects are one navigation to the engine: the view ends where the last one points, and
    // where each one goes is the rule's to decide.
    std::string at = to;
    // Only a network function can answer with Redirect, so network_ is set inside this loop. At
    // most 20 hops are followed, and each hop's target goes through the navigation rule as a
    // Redirect start.
    for (int hops = 0; answer.kind == Answer::Kind::Redirect && hops < 20; ++hops) {
        record("redirect " + at + " -> " + answer.location);
        at = answer.location;
        if (WhereNavigationGoes(at, NavigationStart::Redirect) != LinkDestination::Inside) {
            // A hop that leaves the view is handed to the desktop, and the navigation ends with
            // nothing answered.
            handToDesktop(at);
            // Ended without a page, as the engine ends a navigation its policy ignored.
            pending_.push_back(windowEvent("ended " + where, window, ifCurrent([name](HeadlessWindow& w) {
                                               w.events_.nativeNavigationEnded(name);
                                           })));
            return;
        }
        // The requested address follows each hop, so currentAddress shows the latest hop.
        window.addresses_[name] = at;
        answer = network_(at);
    }
    // Too many redirects: the engine gives up.
    if (answer.kind == Answer::Kind::Redirect)
        answer = Answer::fail(FailureReason::Other, "too many redirects");
    // The answer and finish events name the address where the chain ended, while the started event
    // and a failure name the one first asked for.
    const std::string arrived = window.formName_ + "." + name + " " + at;
    switch (answer.kind) {
        case Answer::Kind::Redirect:
        case Answer::Kind::Response:
        case Answer::Kind::Stall:
            pending_.push_back(windowEvent("answered " + arrived + " " + std::to_string(answer.status),
                                           window, ifCurrent([name, at, answer, kind](HeadlessWindow& w) {
                                               auto& pages = w.history_[name];
                                               // A page is added only when it differs from the last
                                               // one, so reloading a page leaves its history
                                               // unchanged.
                                               if (pages.empty() || pages.back() != at) pages.push_back(at);
                                               w.events_.nativeNavigationAnswered(
                                                   name,
                                                   HttpResponse{at, answer.status, answer.retryAfter, kind});
                                           })));
            // A stall gets an answer but never a finish.
            if (answer.kind == Answer::Kind::Stall) break;  // the view waits for the rest
            pending_.push_back(windowEvent(
                "finished " + arrived, window,
                ifCurrent([name, at](HeadlessWindow& w) { w.events_.nativeNavigationFinished(name, at); })));
            break;
        case Answer::Kind::Failure: {
            NavigationFailure failure{
                .address = at, .reason = answer.reason, .detail = answer.detail, .kind = kind};
            (failureDelivery_ == Delivery::Pending ? pending_ : late_)
                .push_back(windowEvent("navigate-error " + where, window,
                                       ifCurrent([name, failure](HeadlessWindow& w) {
                                           w.events_.nativeNavigateError(name, failure);
                                       })));
            break;
        }
        case Answer::Kind::NoAnswer:
            break;  // the view waits; only the program's own watch ends it
        // The navigation ends without any answer.
        case Answer::Kind::NoPage:
            pending_.push_back(windowEvent("ended " + where, window, ifCurrent([name](HeadlessWindow& w) {
                                               w.events_.nativeNavigationEnded(name);
                                           })));
            break;
    }
}

// --- windows -----------------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessHost& host, std::string formName, const FormDesign& design,
                               NativeEvents& events, unsigned serial)
    : host_(host), formName_(std::move(formName)), design_(design), events_(events), serial_(serial) {
    // The outer size is the designed client size in pixels plus the screen's frame. Text boxes
    // start with their caption as their text, and every control keeps its designed size in pixels.
    // Registering replaces any earlier window with the same form name.
    const ScreenFacts& screen = host_.screen_;
    outerWidthPx_ = toPixels(design.clientWidth) + screen.frameLeftPx + screen.frameRightPx;
    outerHeightPx_ = toPixels(design.clientHeight) + screen.frameTopPx + screen.frameBottomPx;
    for (const ControlDesign& c : design_.controls) {
        if (c.kind == ControlKind::TextBox) texts_[c.name] = c.caption;
        controlSizesPx_[c.name] = {toPixels(c.width), toPixels(c.height)};
    }
    host_.windows_[formName_] = this;
}

HeadlessWindow::~HeadlessWindow() {
    host_.record("unload " + formName_);
    auto found = host_.windows_.find(formName_);
    // The entry is removed only if it still points at this window, so an older window destroyed
    // late leaves a newer window with the same name registered.
    if (found != host_.windows_.end() && found->second == this) host_.windows_.erase(found);
}

int HeadlessWindow::toPixels(Twips twips) const {
    // Rounds to the nearest pixel: at 15 twips per pixel, 1000 twips is 66.67 and becomes 67.
    return static_cast<int>(std::lround(twips / host_.screen_.twipsPerPixel));
}

const ControlDesign& HeadlessWindow::control(std::string_view name) const {
    const ControlDesign* found = design_.control(name);
    if (found == nullptr) throw RuntimeError(formName_ + " has no control named " + std::string(name));
    return *found;
}

int HeadlessWindow::clientWidthPx() const {
    // Clamped at 0 when the outer size is smaller than the frame.
    return std::max(0, outerWidthPx_ - host_.screen_.frameLeftPx - host_.screen_.frameRightPx);
}
int HeadlessWindow::clientHeightPx() const {
    return std::max(0, outerHeightPx_ - host_.screen_.frameTopPx - host_.screen_.frameBottomPx);
}

int HeadlessWindow::controlWidthPx(std::string_view name) const {
    // A control that fills the client area follows the window's size. Any other control reads the
    // size stored in the constructor, which holds every designed control; control() has already
    // thrown for an unknown name.
    if (control(name).placement == Placement::FillClientArea) return clientWidthPx();
    return controlSizesPx_.find(name)->second.first;
}
int HeadlessWindow::controlHeightPx(std::string_view name) const {
    if (control(name).placement == Placement::FillClientArea) return clientHeightPx();
    return controlSizesPx_.find(name)->second.second;
}

void HeadlessWindow::show(ShowMode mode, Activation activation) {
    // Without TakeFocus, the mode is stored and logged, but the window is not activated.
    const bool takeFocus = activation == Activation::TakeFocus;
    host_.record("show " + formName_ + " " + modeName(mode) + (takeFocus ? "" : " leave-focus"));
    shown_ = mode;
    if (!takeFocus) return;
    // Showing activates the window at once, as a window manager that focuses new windows does.
    host_.keyboardElsewhere_ = false;
    wantsAttention_ = false;
    events_.nativeActivated();
}

void HeadlessWindow::present() {
    host_.record("present " + formName_);
    // A window that has not been shown fails the script; the log line is written first.
    if (!shown_) host_.failScript("presenting " + formName_ + ", which is hidden");
    host_.keyboardElsewhere_ = false;
    wantsAttention_ = false;
    events_.nativeActivated();
}

void HeadlessWindow::requestAttention() {
    host_.record("attention " + formName_);
    wantsAttention_ = true;
}

void HeadlessWindow::setOuterWidth(Twips width) {
    host_.record("set-width " + formName_ + " " + formatTwips(width));
    // Never smaller than one pixel.
    outerWidthPx_ = std::max(1, toPixels(width));
}

void HeadlessWindow::setOuterHeight(Twips height) {
    host_.record("set-height " + formName_ + " " + formatTwips(height));
    int pixels = std::max(1, toPixels(height));
    // Also capped by the screen's largest outer height when one is given.
    if (host_.screen_.maxOuterHeightPx) pixels = std::min(pixels, *host_.screen_.maxOuterHeightPx);
    outerHeightPx_ = pixels;
}

std::string HeadlessWindow::text(std::string_view name) const {
    // Only a text box holds text; its entry in texts_ was made when the window was built.
    if (control(name).kind != ControlKind::TextBox) throw RuntimeError(std::string(name) + " holds no text");
    return texts_.find(name)->second;
}

void HeadlessWindow::setText(std::string_view name, std::string_view text) {
    if (control(name).kind != ControlKind::TextBox) throw RuntimeError(std::string(name) + " holds no text");
    host_.record("set-text " + formName_ + "." + std::string(name) + " " + std::string(text));
    texts_.find(name)->second = std::string(text);
}

void HeadlessWindow::focus(std::string_view name) {
    // Called only to throw for an unknown control name.
    control(name);
    host_.record("focus " + formName_ + "." + std::string(name));
    focus_ = std::string(name);
}

void HeadlessWindow::navigate(std::string_view name, std::string_view address) {
    if (control(name).kind != ControlKind::BrowserView)
        throw RuntimeError(std::string(name) + " is not a browser view");
    host_.record("navigate " + formName_ + "." + std::string(name) + " " + std::string(address));
    // The requested address is stored before any answer comes, so currentAddress shows it at once,
    // while pageAddress changes only after the answered event plays.
    addresses_[std::string(name)] = std::string(address);
    host_.navigated(*this, name, address);
}

void HeadlessWindow::reload(std::string_view name) {
    host_.record("reload " + formName_ + "." + std::string(name));
    // Reloads request the current address again through a full navigation, and each reload is
    // counted.
    ++reloads_[std::string(name)];
    host_.navigated(*this, name, currentAddress(name));
}

void HeadlessWindow::stop(std::string_view name) {
    host_.record("stop " + formName_ + "." + std::string(name));
    // Raising the serial drops every queued event of the current navigation, since ifCurrent no
    // longer matches.
    ++navigationSerials_[std::string(name)];
}

void HeadlessWindow::setCovered(std::string_view name, bool covered) {
    if (control(name).kind != ControlKind::BrowserView)
        throw RuntimeError(std::string(name) + " is not a browser view");
    host_.record(std::string(covered ? "cover " : "uncover ") + formName_ + "." + std::string(name));
    if (covered)
        covered_.insert(std::string(name));
    else
        covered_.erase(std::string(name));
}

void HeadlessWindow::askPagesToClose(std::string_view name) {
    const std::string view(name);
    const std::string where = formName_ + "." + view;
    host_.record("ask-to-close " + where);
    // Guards are keyed by "form.view". With no guard, the pages close through a queued event.
    // AsksToLeave shows the question and waits for answerLeaveQuestion. NeverAnswers queues
    // nothing, so the program never hears back.
    auto guard = host_.pageGuards_.find(where);
    switch (guard == host_.pageGuards_.end() ? PageGuard::None : guard->second) {
        case PageGuard::None:
            host_.pending_.push_back(
                host_.windowEvent("pages-closed " + where, *this,
                                  [view](HeadlessWindow& w) { w.events_.nativePagesClosed(view); }));
            break;
        case PageGuard::AsksToLeave:
            host_.pending_.push_back(
                host_.windowEvent("leave-question " + where, *this,
                                  [view](HeadlessWindow& w) { w.events_.nativeLeaveQuestionShown(view); }));
            break;
        case PageGuard::NeverAnswers:
            break;
    }
}

void HeadlessWindow::showBar(std::string_view name, const MessageBarContent& content) {
    if (control(name).kind != ControlKind::MessageBar)
        throw RuntimeError(std::string(name) + " is not a message bar");
    host_.record("bar " + formName_ + "." + std::string(name) + " " + content.message + " | " + content.next +
                 " | " + content.action);
    // Showing a bar again replaces its content.
    bars_[std::string(name)] = content;
}

void HeadlessWindow::hideBar(std::string_view name) {
    auto found = bars_.find(name);
    // Hiding a bar that is not shown neither changes nor logs anything.
    if (found == bars_.end()) return;
    bars_.erase(found);
    host_.record("bar-hidden " + formName_ + "." + std::string(name));
}

std::optional<MessageBarContent> HeadlessWindow::bar(std::string_view name) const {
    auto found = bars_.find(name);
    if (found == bars_.end()) return std::nullopt;
    return found->second;
}

std::string HeadlessWindow::currentAddress(std::string_view name) const {
    auto found = addresses_.find(name);
    // The last address requested, including each redirect hop; it is empty before the first
    // navigation.
    return found == addresses_.end() ? std::string() : found->second;
}

std::string HeadlessWindow::pageAddress(std::string_view name) const {
    auto found = history_.find(name);
    // The last page that answered; it is empty until one has.
    return found == history_.end() || found->second.empty() ? std::string() : found->second.back();
}

std::vector<std::string> HeadlessWindow::history(std::string_view name) const {
    auto found = history_.find(name);
    return found == history_.end() ? std::vector<std::string>{} : found->second;
}

int HeadlessWindow::reloads(std::string_view name) const {
    auto found = reloads_.find(name);
    return found == reloads_.end() ? 0 : found->second;
}

Twips HeadlessWindow::controlWidth(std::string_view name) const {
    // Pixels are converted back to twips, so rounding shows: 1000 twips at 15 per pixel is stored
    // as 67 pixels and read back as 1005.
    return static_cast<Twips>(controlWidthPx(name)) * host_.screen_.twipsPerPixel;
}
Twips HeadlessWindow::controlHeight(std::string_view name) const {
    return static_cast<Twips>(controlHeightPx(name)) * host_.screen_.twipsPerPixel;
}

void HeadlessWindow::setControlWidth(std::string_view name, Twips width) {
    // A control that fills the window takes its size from the window, so setting it directly
    // throws.
    if (control(name).placement == Placement::FillClientArea)
        throw RuntimeError(std::string(name) + " fills its window; its size follows the window");
    controlSizesPx_[std::string(name)].first = toPixels(width);
}

void HeadlessWindow::setControlHeight(std::string_view name, Twips height) {
    if (control(name).placement == Placement::FillClientArea)
        throw RuntimeError(std::string(name) + " fills its window; its size follows the window");
    controlSizesPx_[std::string(name)].second = toPixels(height);
}

}  // namespace host::headless
