#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace host::headless {

// The screen and window manager the headless host pretends to be.
struct ScreenFacts {
    int widthPx = 1920;
    int heightPx = 1080;
    float twipsPerPixel = 15;  // 96 pixels to the inch
    // The frame a window manager adds around a client area.
    int frameLeftPx = 4, frameRightPx = 4, frameTopPx = 28, frameBottomPx = 4;
    // A window manager that grants less than asked for.
    std::optional<int> maxOuterHeightPx;
};

// When a failing navigation reports its failure.
enum class Delivery {
    Pending,  // queued behind the input already scripted, so the next pump handles it
    Late,     // only once nothing else is left to handle (a slow network)
};

// What the network does with one request, from a view or a probe.
struct Answer {
    // Stall: the answer starts, then nothing more of its body ever arrives. NoPage: the
    // navigation ends without a page (a download, 204 No Content). Redirect: the server sends the
    // navigation on to location.
    enum class Kind { Response, Failure, NoAnswer, Stall, NoPage, Redirect };
    Kind kind = Kind::Response;
    int status = 200;
    std::optional<Seconds> retryAfter{};
    FailureReason reason = FailureReason::Other;
    std::string detail{};
    std::string location{};

    static Answer respond(int status = 200, std::optional<Seconds> retryAfter = std::nullopt) {
        return {Kind::Response, status, retryAfter};
    }
    static Answer fail(FailureReason reason, std::string detail = {}) {
        return {Kind::Failure, 0, std::nullopt, reason, std::move(detail)};
    }
    static Answer noAnswer() { return {Kind::NoAnswer}; }
    static Answer stallAfterAnswer(int status = 200) { return {Kind::Stall, status}; }
    static Answer noPage() { return {Kind::NoPage, 204}; }
    static Answer redirect(std::string location, int status = 302) {
        return {Kind::Redirect, status, std::nullopt, FailureReason::Other, {}, std::move(location)};
    }
};

// What a page does when asked to close.
enum class PageGuard {
    None,          // closes at once
    AsksToLeave,   // asks the user "Leave page?"; the script answers
    NeverAnswers,  // a script in an endless loop: neither closes nor asks
};
enum class LeaveAnswer { Leave, Stay };

class HeadlessWindow;

// A scripted, in-memory binding for tests. The test queues input (clicks, keys, typing, the
// close box) and decides which navigations fail; loops and pumps take events from the queue as
// the real toolkit's would. Every call to a native window is written to a trace.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(std::string programFolder, ScreenFacts screen = {});
    ~HeadlessHost() override;

    // Input, handled in order by whichever loop or pump runs next.
    void click(std::string_view form, std::string_view control);
    void pressKey(std::string_view form, std::string_view control, std::int16_t code);
    // Replaces the text box's text as a user who selects all and types would; each character
    // arrives as a key press.
    void typeText(std::string_view form, std::string_view control, std::string_view text);
    void closeBox(std::string_view form);
    void contextCommand(std::string_view form, std::string_view control, std::string_view command);
    void activate(std::string_view form);
    void resizeByUser(std::string_view form, int outerWidthPx, int outerHeightPx);
    void clickBarAction(std::string_view form, std::string_view control);
    // F5 or Ctrl+R in the window.
    void pressReload(std::string_view form, std::string_view control);
    // The view's pages asked for more pop-ups than the binding lets them open.
    void refusePopups(std::string_view form, std::string_view control);
    // The user is typing in another program, or comes back (activating a window of this
    // program brings the keyboard back too).
    void setKeyboardInOtherProgram(bool elsewhere) { keyboardElsewhere_ = elsewhere; }
    // A desktop that gives every window shown the keyboard, as Wayland compositors do.
    void setEveryShownWindowTakesTheKeyboard(bool takes) { showsWithoutFocus_ = !takes; }
    void changeNetwork();
    // The user starts the program a second time while it runs.
    void startAgain();

    // A failure the view reports without a navigation of the program's own (a frame, a
    // redirect, a page that navigates itself).
    void reportNavigateError(std::string_view form, std::string_view control,
                             NavigationFailure failure = {"http://reported",
                                                          FailureReason::ConnectionRefused});
    // The process that shows the view's page dies.
    void crashPage(std::string_view form, std::string_view control, PageLoss loss = PageLoss::Crashed);
    // The engine puts a question of its own to the user (a sign-in prompt), and gets the answer.
    void engineAsksUser(std::string_view form, std::string_view control);
    void userAnswersEngine(std::string_view form, std::string_view control);
    // How the pages of a view answer a request to close, and the user's answer to a page's
    // leave-page question.
    void setPageGuard(std::string_view form, std::string_view control, PageGuard guard) {
        pageGuards_[std::string(form) + "." + std::string(control)] = guard;
    }
    void answerLeaveQuestion(std::string_view form, std::string_view control, LeaveAnswer answer);
    // The page navigates by itself (a link, a script), as the user or the page would.
    void pageNavigates(std::string_view form, std::string_view control, std::string_view address,
                       NavigationKind kind = NavigationKind::Other);
    // A navigation of the view that the engine asks the program about first: a link the user
    // clicks (start User), a script (Page), a file dropped on the page (a file: address, Page).
    // What goes outside is handed to the desktop and the page stays.
    void follow(std::string_view form, std::string_view control, std::string_view address,
                NavigationStart start, NavigationKind kind = NavigationKind::Other,
                RequestBody body = RequestBody::Empty);
    // A link with a target or window.open: a pop-up window of the program when inside.
    void openWindow(std::string_view form, std::string_view control, std::string_view address,
                    NavigationStart start = NavigationStart::NewWindow);
    // Which addresses handed to the desktop find a program there; every one unless told.
    void setDesktopPrograms(std::function<bool(std::string_view address)> opens) {
        desktopOpens_ = std::move(opens);
    }
    // The addresses handed to the desktop so far, in order.
    const std::vector<std::string>& handedToDesktop() const { return handedToDesktop_; }
    // The pop-up windows opened so far, by their first address.
    const std::vector<std::string>& popups() const { return popups_; }

    // How the network answers every request, from views and probes alike; without a script,
    // everything answers 200. A view's failure is reported as delivery says.
    void setNetwork(std::function<Answer(std::string_view address)> answer,
                    Delivery delivery = Delivery::Pending);
    // Which navigations fail (the connection is refused); the rest answer 200.
    void failNavigations(std::function<bool(std::string_view address)> fails,
                         Delivery delivery = Delivery::Pending);
    // The addresses probed so far, in order.
    const std::vector<std::string>& probes() const { return probed_; }

    // Virtual time: runs what is due on the way, and what that queues, as a loop would.
    void advanceTime(Milliseconds span);
    Milliseconds now() const { return now_; }
    // Where jitter comes from; a fixed seed unless the test gives its own.
    void setRandomFractions(std::function<double()> fractions) { random_ = std::move(fractions); }
    // A website data folder that cannot be used: its path and the reason.
    void setWebsiteDataProblem(std::string problem) { websiteDataProblem_ = std::move(problem); }
    // How the engine spells the origins of these addresses (the whole address as the program
    // gives it, "null" for none); every other address is spelled by SimpleOrigin.
    void setOriginSpellings(std::map<std::string, std::string, std::less<>> spellings) {
        originSpellings_ = std::move(spellings);
    }
    // The origin the program trusts now; empty for none.
    const std::string& trustedOrigin() const { return trustedOrigin_; }
    const std::string& kerberosSites() const { return kerberosSites_; }

    // Runs the program from its start-up form until it ends or nothing is left to handle.
    void start(Form& startup);
    // Handles what the script queued since, until the program ends or nothing is left.
    void runUntilIdle();

    bool ended() const { return exitStatus_.has_value(); }
    std::optional<int> exitStatus() const { return exitStatus_; }
    const std::string& runtimeError() const { return runtimeError_; }
    // A script that does not fit what the program did (input for a hidden window, a modal
    // loop left waiting): the test, not the program, is wrong.
    const std::string& scriptError() const { return scriptError_; }
    // The questions asked, in order, by their text.
    const std::vector<std::string>& messages() const { return messages_; }
    // How the next questions are answered, in order; unscripted ones get the default answer.
    void answerQuestions(std::vector<Choice> answers) { answers_.assign(answers.begin(), answers.end()); }
    const std::vector<std::string>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

    // The window a form has while loaded, or null.
    const HeadlessWindow* window(std::string_view form) const;

private:
    friend class HeadlessWindow;
    struct Event {
        std::string description;
        std::function<void()> handle;
    };

    std::unique_ptr<NativeWindow> createWindowImpl(const std::string& formName, const FormDesign& design,
                                                   NativeEvents& events) override;
    void runLoopImpl(Loop loop, const std::function<bool()>& done) override;
    void pumpImpl() override;
    [[noreturn]] void endProgramImpl(int status) override;
    [[noreturn]] void reportRuntimeErrorImpl(const std::string& message) override;
    Choice askImpl(const std::string& text, const std::string& defaultAnswer,
                   const std::string& otherAnswer) override;
    std::string programFolderImpl() override { return programFolder_; }
    Twips screenWidthImpl() override { return static_cast<Twips>(screen_.widthPx) * screen_.twipsPerPixel; }
    Twips screenHeightImpl() override { return static_cast<Twips>(screen_.heightPx) * screen_.twipsPerPixel; }
    bool keyboardInOtherProgramImpl() override { return keyboardElsewhere_; }
    bool showsWithoutFocusImpl() override { return showsWithoutFocus_; }
    void startTimerImpl(TimerId timer, Milliseconds delay) override;
    void cancelTimerImpl(TimerId timer) override;
    void probeImpl(ProbeId probe, const std::string& address) override;
    void cancelProbeImpl(ProbeId probe) override;
    double randomFractionImpl() override;
    std::optional<std::string> websiteDataProblemImpl() override { return websiteDataProblem_; }
    void trustOriginImpl(const std::string& origin) override;
    void trustForKerberosImpl(const std::string& sites) override;
    std::string originOfImpl(std::string_view address) override;

    void queueInput(const std::string& description, std::string form,
                    std::function<void(HeadlessWindow&)> act);
    void handle(const Event& event);
    [[noreturn]] void failScript(const std::string& why);
    void guarded(const std::function<void()>& body);
    void navigated(HeadlessWindow& window, std::string_view control, std::string_view address,
                   NavigationKind kind = NavigationKind::Other);
    // An event for a window's control that is dropped when that window has gone since.
    Event windowEvent(std::string description, const HeadlessWindow& window,
                      std::function<void(HeadlessWindow&)> act);
    void runDue();
    void handToDesktop(const std::string& address);
    void record(std::string line) { trace_.push_back(std::move(line)); }

    std::string programFolder_;
    ScreenFacts screen_;
    std::deque<Event> pending_;
    std::deque<Event> late_;
    std::function<Answer(std::string_view)> network_;
    Delivery failureDelivery_ = Delivery::Pending;
    bool keyboardElsewhere_ = false;
    bool showsWithoutFocus_ = true;
    Milliseconds now_{0};
    std::multimap<Milliseconds, TimerId> dueTimers_;
    std::map<ProbeId, TimerId> probeTimeouts_;
    std::vector<std::string> probed_;
    std::function<double()> random_;
    std::optional<std::string> websiteDataProblem_;
    std::map<std::string, std::string, std::less<>> originSpellings_;
    std::string trustedOrigin_;
    std::string kerberosSites_;
    std::map<std::string, HeadlessWindow*, std::less<>> windows_;
    unsigned nextWindowSerial_ = 1;
    std::optional<int> exitStatus_;
    std::string runtimeError_;
    std::string scriptError_;
    std::vector<std::string> messages_;
    std::deque<Choice> answers_;
    std::vector<std::string> trace_;
    std::map<std::string, PageGuard, std::less<>> pageGuards_;  // "form.control"
    std::function<bool(std::string_view)> desktopOpens_;
    std::vector<std::string> handedToDesktop_;
    std::vector<std::string> popups_;
};

class HeadlessWindow final : public NativeWindow {
public:
    HeadlessWindow(HeadlessHost& host, std::string formName, const FormDesign& design, NativeEvents& events,
                   unsigned serial);
    ~HeadlessWindow() override;

    bool shown() const { return shown_.has_value(); }
    bool wantsAttention() const { return wantsAttention_; }
    // What the message bar shows, or nothing while it is hidden.
    std::optional<MessageBarContent> bar(std::string_view control) const;
    std::optional<ShowMode> showMode() const { return shown_; }
    std::string focusedControl() const { return focus_; }
    // The address the view was last asked to open.
    std::string currentAddress(std::string_view control) const;
    // The page the view holds (the last one committed), shown unless covered.
    std::string pageAddress(std::string_view control) const;
    // Every page committed in the view, in order: its back and forward history.
    std::vector<std::string> history(std::string_view control) const;
    bool covered(std::string_view control) const { return covered_.count(std::string(control)) > 0; }
    // Times the view's page was reloaded by the program or the keyboard.
    int reloads(std::string_view control) const;
    int outerWidthPx() const { return outerWidthPx_; }
    int outerHeightPx() const { return outerHeightPx_; }
    int clientWidthPx() const;
    int clientHeightPx() const;
    // A control's size in pixels as laid out now.
    int controlWidthPx(std::string_view control) const;
    int controlHeightPx(std::string_view control) const;

    void show(ShowMode mode, Activation activation) override;
    void present() override;
    void requestAttention() override;
    Twips outerWidth() const override {
        return static_cast<Twips>(outerWidthPx_) * host_.screen_.twipsPerPixel;
    }
    Twips outerHeight() const override {
        return static_cast<Twips>(outerHeightPx_) * host_.screen_.twipsPerPixel;
    }
    void setOuterWidth(Twips width) override;
    void setOuterHeight(Twips height) override;
    std::string text(std::string_view control) const override;
    void setText(std::string_view control, std::string_view text) override;
    void focus(std::string_view control) override;
    void navigate(std::string_view control, std::string_view address) override;
    void reload(std::string_view control) override;
    void stop(std::string_view control) override;
    void setCovered(std::string_view control, bool covered) override;
    void askPagesToClose(std::string_view control) override;
    void showBar(std::string_view control, const MessageBarContent& content) override;
    void hideBar(std::string_view control) override;
    Twips controlWidth(std::string_view control) const override;
    Twips controlHeight(std::string_view control) const override;
    void setControlWidth(std::string_view control, Twips width) override;
    void setControlHeight(std::string_view control, Twips height) override;

private:
    friend class HeadlessHost;
    const ControlDesign& control(std::string_view name) const;
    int toPixels(Twips twips) const;

    HeadlessHost& host_;
    std::string formName_;
    FormDesign design_;
    NativeEvents& events_;
    unsigned serial_;
    std::optional<ShowMode> shown_;
    std::string focus_;
    int outerWidthPx_;
    int outerHeightPx_;
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, std::string, std::less<>> addresses_;
    std::map<std::string, std::pair<int, int>, std::less<>> controlSizesPx_;
    std::map<std::string, MessageBarContent, std::less<>> bars_;
    // Each navigation of a view has a serial; what a stopped or replaced one would report is
    // dropped.
    std::map<std::string, unsigned, std::less<>> navigationSerials_;
    std::map<std::string, std::vector<std::string>, std::less<>> history_;
    std::map<std::string, int, std::less<>> reloads_;
    std::set<std::string, std::less<>> covered_;
    bool wantsAttention_ = false;
};

}  // namespace host::headless
