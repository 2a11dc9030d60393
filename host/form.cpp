/*
 * Form ties a window's design to the program's event steps and to its native window. Steps are
 * kept per control name in one map per event, each checked against the design's control kind when
 * bound; the native callbacks look them up and run them through the host's dispatch. Each browser
 * view has a NavigationWatchdog, made at its first use, which the navigation callbacks feed and
 * which stops the view and reports slow or stalled loads. Closing asks the page of every browser
 * view whether it may close and waits for each answer, up to kPageCloseWait. The control handles
 * hold the form and a name and reach the window through loadedWindow, which asks for the form to
 * be loaded first.
 */
#include "host/form.h"

#include <algorithm>

#include "host/host.h"

namespace host {

namespace {

const char* kindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::TextBox:
            return "text box";
        case ControlKind::CommandButton:
            return "command button";
        case ControlKind::BrowserView:
            return "browser view";
        case ControlKind::MessageBar:
            return "message bar";
    }
    // Reached only for a value outside the enumerators.
    return "control";
}

}  // namespace

Form::Form(Host& host, std::string name, FormDesign design)
    : host_(host), name_(std::move(name)), design_(std::move(design)) {
    // The form stays registered with the host for its whole life; the destructor unregisters it
    // last.
    host_.registerForm(*this);
}

Form::~Form() {
    // The close wait's timer and the watchdogs go before the native window, since their callbacks
    // reach closing_, native_ and this form's steps.
    stopWaitingForPages();
    watchdogs_.clear();
    native_.reset();
    host_.unregisterForm(*this);
}

template <typename Steps, typename Step>
void Form::bindStep(Steps& steps, std::string_view control, ControlKind kind, Step step) {
    // Throws before anything is stored when the design has no control of that name and kind;
    // binding a step again replaces the earlier one.
    controlOfKind(control, kind);
    steps.insert_or_assign(std::string(control), std::move(step));
}

void Form::onClick(std::string_view control, std::function<void()> step) {
    bindStep(clickSteps_, control, ControlKind::CommandButton, std::move(step));
}

void Form::onKeyPress(std::string_view control, std::function<void(std::int16_t&)> step) {
    bindStep(keyPressSteps_, control, ControlKind::TextBox, std::move(step));
}

void Form::onNavigateError(std::string_view control, std::function<void(const NavigationFailure&)> step) {
    bindStep(navigateErrorSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onNavigationStarted(std::string_view control, std::function<void(const std::string&)> step) {
    bindStep(navigationStartedSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onNavigationAnswered(std::string_view control, std::function<void(const HttpResponse&)> step) {
    bindStep(navigationAnsweredSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onPageLoaded(std::string_view control, std::function<void(const std::string&)> step) {
    bindStep(pageLoadedSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onPageStalled(std::string_view control, std::function<void(const std::string&)> step) {
    bindStep(pageStalledSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onReloadRequested(std::string_view control, std::function<void()> step) {
    bindStep(reloadSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onNavigationSlow(std::string_view control,
                            std::function<void(const std::string&, NavigationKind)> step) {
    bindStep(slowSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onNavigationEnded(std::string_view control, std::function<void()> step) {
    bindStep(navigationEndedSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onPageCrashed(std::string_view control, std::function<void(PageLoss)> step) {
    bindStep(pageCrashedSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onPopupsRefused(std::string_view control, std::function<void()> step) {
    bindStep(popupsRefusedSteps_, control, ControlKind::BrowserView, std::move(step));
}

void Form::onBarAction(std::string_view control, std::function<void()> step) {
    bindStep(barActionSteps_, control, ControlKind::MessageBar, std::move(step));
}

void Form::RequestAttention() {
    if (native_ != nullptr) native_->requestAttention();
}

void Form::onContextCommand(std::string_view control, std::string_view command, std::function<void()> step) {
    // The command must be one the design lists for this view; steps are keyed "control/command".
    const ControlDesign& design = controlOfKind(control, ControlKind::BrowserView);
    if (std::find(design.contextCommands.begin(), design.contextCommands.end(), command) ==
        design.contextCommands.end())
        throw RuntimeError(std::string(control) + " offers no command " + std::string(command));
    contextCommandSteps_.insert_or_assign(std::string(control) + "/" + std::string(command), std::move(step));
}

const ControlDesign& Form::controlOfKind(std::string_view name, ControlKind kind) const {
    const ControlDesign* control = design_.control(name);
    if (control == nullptr || control->kind != kind)
        throw RuntimeError(name_ + " has no " + kindName(kind) + " named " + std::string(name));
    return *control;
}

NativeWindow& Form::loadedWindow() {
    // Each access asks the host to load the form; native_ is checked afterwards because the load
    // steps may have unloaded it.
    host_.LoadForm(*this);
    if (native_ == nullptr)  // the load step itself unloaded the form again
        throw RuntimeError("the window " + name_ + " was unloaded while it was being loaded");
    return *native_;
}

Twips Form::height() { return loadedWindow().outerHeight(); }
Twips Form::width() { return loadedWindow().outerWidth(); }
void Form::setHeight(Twips height) { loadedWindow().setOuterHeight(height); }
void Form::setWidth(Twips width) { loadedWindow().setOuterWidth(width); }

TextBox Form::textBox(std::string_view name) {
    // A handle is only a name, so the check makes a wrong name fail here rather than at its first
    // use.
    controlOfKind(name, ControlKind::TextBox);
    return TextBox(*this, std::string(name));
}

CommandButton Form::commandButton(std::string_view name) {
    controlOfKind(name, ControlKind::CommandButton);
    return CommandButton(*this, std::string(name));
}

BrowserView Form::browserView(std::string_view name) {
    controlOfKind(name, ControlKind::BrowserView);
    return BrowserView(*this, std::string(name));
}

MessageBar Form::messageBar(std::string_view name) {
    controlOfKind(name, ControlKind::MessageBar);
    return MessageBar(*this, std::string(name));
}

void Form::nativeActivated() { host_.formActivated(*this); }

void Form::nativeClicked(std::string_view control) { run(clickSteps_, control); }

void Form::nativeKeyPress(std::string_view control, std::int16_t code) {
    // The step is called by reference on the local code, which relies on dispatch running it
    // before this method returns.
    auto step = keyPressSteps_.find(control);
    if (step == keyPressSteps_.end()) return;
    // The code is passed by reference as the toolkit does; nothing here acts on a change.
    host_.dispatch([&] { step->second(code); });
}

template <typename Steps, typename... Args>
void Form::run(Steps& steps, std::string_view control, Args&&... args) {
    auto step = steps.find(control);
    if (step == steps.end()) return;
    // A copy: the step may rebind steps or unload the form under itself.
    auto handler = step->second;
    // The lambda captures the copy and the arguments by reference, so it relies on dispatch
    // running it before run returns.
    host_.dispatch([&] { handler(std::forward<Args>(args)...); });
}

NavigationWatchdog& Form::watchdog(std::string_view control) {
    // A view's watchdog is made at its first event and kept until the window goes or the form is
    // destroyed.
    auto found = watchdogs_.find(control);
    if (found != watchdogs_.end()) return *found->second;
    const std::string name(control);
    // stopAnd wraps a report so that the view's load is stopped first, while a window exists, and
    // then reported.
    auto stopAnd = [this, name](auto report) {
        return [this, name, report](const std::string& address, NavigationKind kind) {
            if (native_ != nullptr) native_->stop(name);
            report(address, kind);
        };
    };
    // With no error step bound, a load given up for want of an answer is stopped without a word.
    auto failNoAnswer = stopAnd([this, name](const std::string& address, NavigationKind kind) {
        auto step = navigateErrorSteps_.find(name);
        if (step != navigateErrorSteps_.end())
            step->second(
                NavigationFailure{.address = address, .reason = FailureReason::NoAnswer, .kind = kind});
    });
    // The first callback handles a slow navigation: with an onNavigationSlow step bound the load
    // keeps running and the step decides, else it is stopped and reported as NoAnswer. The second
    // stops a stalled page and hands its address to the onPageStalled step.
    auto watchdog = std::make_unique<NavigationWatchdog>(
        host_, NavigationWatchdog::Timeouts{},
        [this, name, failNoAnswer](const std::string& address, NavigationKind kind) {
            // Left running for the program to decide, when it wants to; else given up.
            auto slow = slowSteps_.find(name);
            if (slow == slowSteps_.end()) {
                failNoAnswer(address, kind);
                return;
            }
            // Copied before the call because the step may rebind the steps of this view.
            auto step = slow->second;
            step(address, kind);
        },
        stopAnd([this, name](const std::string& address, NavigationKind) {
            auto step = pageStalledSteps_.find(name);
            if (step != pageStalledSteps_.end()) step->second(address);
        }));
    return *watchdogs_.emplace(name, std::move(watchdog)).first->second;
}

void Form::windowGone() {
    // The marks and the watchdogs belonged to the window that went; a new window starts with none.
    stopWaitingForPages();
    watchdogs_.clear();
    covered_.clear();
}

void Form::nativeNavigationStarted(std::string_view control, std::string_view address, NavigationKind kind) {
    // The watchdog starts timing before the program's step runs.
    watchdog(control).started(std::string(address), kind);
    run(navigationStartedSteps_, control, std::string(address));
}

void Form::nativeNavigationAnswered(std::string_view control, const HttpResponse& response) {
    watchdog(control).answered();
    // A page committed: it is what the view shows now.
    if (covered_.erase(std::string(control)) > 0 && native_ != nullptr) native_->setCovered(control, false);
    run(navigationAnsweredSteps_, control, response);
}

void Form::nativeNavigationProgressed(std::string_view control) { watchdog(control).progressed(); }

void Form::nativeNavigationFinished(std::string_view control, std::string_view address) {
    watchdog(control).ended();
    run(pageLoadedSteps_, control, std::string(address));
}

void Form::nativeNavigateError(std::string_view control, const NavigationFailure& failure) {
    watchdog(control).ended();
    run(navigateErrorSteps_, control, failure);
}

void Form::nativeNavigationEnded(std::string_view control) {
    watchdog(control).ended();
    run(navigationEndedSteps_, control);
}

void Form::nativePageCrashed(std::string_view control, PageLoss loss) {
    run(pageCrashedSteps_, control, loss);
}

void Form::nativeWaitingForUser(std::string_view control) { watchdog(control).pause(); }

void Form::nativeUserAnswered(std::string_view control) { watchdog(control).resume(); }

void Form::nativeReloadRequested(std::string_view control) {
    // With no reload step bound the view reloads by itself; a bound step takes the reload over
    // entirely.
    if (reloadSteps_.find(control) == reloadSteps_.end()) {
        if (native_ != nullptr) native_->reload(control);
        return;
    }
    run(reloadSteps_, control);
}

void Form::nativePopupsRefused(std::string_view control) { run(popupsRefusedSteps_, control); }

void Form::nativeBarAction(std::string_view control) { run(barActionSteps_, control); }

void Form::nativeContextCommand(std::string_view control, std::string_view command) {
    auto step = contextCommandSteps_.find(std::string(control) + "/" + std::string(command));
    if (step != contextCommandSteps_.end()) host_.dispatch(step->second);
}

// The guards are copied into the dispatched step, which unloads the form once the pages let it
// close.
void Form::nativeCloseRequested(PageGuards guards) {
    // The close box closes the window and runs none of the program's steps; the pages' own
    // guards may keep it open.
    host_.dispatch([this, guards] { AskPagesToClose(guards, [this] { host_.UnloadForm(*this); }); });
}

void Form::AskPagesToClose(PageGuards guards, std::function<void()> then) {
    // Views come from the design, so every browser view it names is asked.
    std::set<std::string, std::less<>> views;
    for (const ControlDesign& control : design_.controls)
        if (control.kind == ControlKind::BrowserView) views.insert(control.name);
    // Closes at once when there is no window, no browser view, the guards are skipped, or an
    // earlier ask ran past kPageCloseWait with no page showing its question, so a page that never
    // answers cannot hold the window open for ever.
    if (native_ == nullptr || views.empty() || guards == PageGuards::Skip ||
        (closing_ && closing_->overdue && !closing_->questionShown)) {
        stopWaitingForPages();
        then();
        return;
    }
    // A close asked again before any answer or question only replaces what follows it.
    if (closing_ && !closing_->questionShown) {
        closing_->then = std::move(then);  // still waiting for the first answer
        return;
    }
    // Asked afresh, also after the user chose to stay on a page that asked before.
    stopWaitingForPages();
    // waitingFor starts as every view; each nativePagesClosed removes one.
    closing_ = Closing{.then = std::move(then), .waitingFor = views};
    // The timer only marks the ask overdue; the window closes at the next close request, not when
    // the timer fires.
    closing_->timer = host_.StartTimer(kPageCloseWait, [this] {
        // Zeroed because this timer has fired, so that stopWaitingForPages does not cancel it
        // later.
        closing_->timer = 0;
        closing_->overdue = true;
    });
    for (const std::string& view : views) native_->askPagesToClose(view);
}

void Form::stopWaitingForPages() {
    // The timer is cancelled before the state goes, so its callback never runs on an empty
    // closing_.
    if (closing_) host_.CancelTimer(closing_->timer);
    closing_.reset();
}

void Form::nativePagesClosed(std::string_view control) {
    if (!closing_) return;
    closing_->waitingFor.erase(std::string(control));
    if (!closing_->waitingFor.empty()) return;
    // then is taken out before the reset and dispatched after it, so it may start a new close of
    // its own.
    auto then = std::move(closing_->then);
    stopWaitingForPages();
    host_.dispatch(then);
}

void Form::nativeLeaveQuestionShown(std::string_view control) {
    // Once a page shows its own question, an overdue ask no longer closes at once, and the next
    // close asks afresh.
    if (closing_) closing_->questionShown = true;
    // The question is drawn in the page: a covered page is shown to ask it.
    if (covered_.erase(std::string(control)) > 0 && native_ != nullptr) native_->setCovered(control, false);
}

// Reading or setting the text loads the form when it is not loaded.
std::string TextBox::text() const { return form_->loadedWindow().text(name_); }
void TextBox::setText(std::string_view text) { form_->loadedWindow().setText(name_, text); }
void TextBox::setFocus() {
    NativeWindow& window = form_->loadedWindow();
    // Loading comes first, yet the focus also needs the window shown.
    if (!form_->isShown())
        throw RuntimeError("cannot give the focus to " + name_ + " while " + form_->name() + " is not shown");
    window.focus(name_);
}

void BrowserView::Navigate(std::string_view address) { form_->loadedWindow().navigate(name_, address); }
void BrowserView::Reload() { form_->loadedWindow().reload(name_); }
void BrowserView::Stop() {
    // Stopping does nothing on an unloaded form and does not load it; the watchdog learns of the
    // end before the view is stopped.
    if (!form_->isLoaded()) return;
    form_->watchdog(name_).ended();
    form_->native_->stop(name_);
}
void BrowserView::Cover() {
    NativeWindow& window = form_->loadedWindow();
    // insert reports whether the view was already covered, so the window is told only once.
    if (form_->covered_.insert(name_).second) window.setCovered(name_, true);
}
void BrowserView::Uncover() {
    // Uncovering never loads the form; the mark goes even when there is no window.
    if (form_->covered_.erase(name_) > 0 && form_->native_ != nullptr)
        form_->native_->setCovered(name_, false);
}
// Answered from the form's own marks, without touching the window.
bool BrowserView::covered() const { return form_->covered_.count(name_) > 0; }

void MessageBar::Show(const MessageBarContent& content) { form_->loadedWindow().showBar(name_, content); }
void MessageBar::Hide() {
    // Hiding, like Stop, does nothing on an unloaded form rather than loading it.
    if (form_->isLoaded()) form_->native_->hideBar(name_);
}
void MessageBar::onAction(std::function<void()> step) { form_->onBarAction(name_, std::move(step)); }

void TextBox::onKeyPress(std::function<void(std::int16_t& code)> step) {
    form_->onKeyPress(name_, std::move(step));
}

void CommandButton::onClick(std::function<void()> step) { form_->onClick(name_, std::move(step)); }

void BrowserView::onNavigationStarted(std::function<void(const std::string&)> step) {
    form_->onNavigationStarted(name_, std::move(step));
}
void BrowserView::onNavigationAnswered(std::function<void(const HttpResponse&)> step) {
    form_->onNavigationAnswered(name_, std::move(step));
}
void BrowserView::onPageLoaded(std::function<void(const std::string&)> step) {
    form_->onPageLoaded(name_, std::move(step));
}
void BrowserView::onPageStalled(std::function<void(const std::string&)> step) {
    form_->onPageStalled(name_, std::move(step));
}
void BrowserView::onNavigateError(std::function<void(const NavigationFailure&)> step) {
    form_->onNavigateError(name_, std::move(step));
}
void BrowserView::onReloadRequested(std::function<void()> step) {
    form_->onReloadRequested(name_, std::move(step));
}
void BrowserView::onNavigationSlow(std::function<void(const std::string&, NavigationKind)> step) {
    form_->onNavigationSlow(name_, std::move(step));
}
void BrowserView::onNavigationEnded(std::function<void()> step) {
    form_->onNavigationEnded(name_, std::move(step));
}
void BrowserView::onPageCrashed(std::function<void(PageLoss)> step) {
    form_->onPageCrashed(name_, std::move(step));
}
void BrowserView::onPopupsRefused(std::function<void()> step) {
    form_->onPopupsRefused(name_, std::move(step));
}
void BrowserView::onContextCommand(std::string_view command, std::function<void()> step) {
    form_->onContextCommand(name_, command, std::move(step));
}

// Control sizes, like the window's, go through loadedWindow and so load the form first.
Twips BrowserView::height() const { return form_->loadedWindow().controlHeight(name_); }
Twips BrowserView::width() const { return form_->loadedWindow().controlWidth(name_); }
void BrowserView::setHeight(Twips height) { form_->loadedWindow().setControlHeight(name_, height); }
void BrowserView::setWidth(Twips width) { form_->loadedWindow().setControlWidth(name_, width); }

}  // namespace host
