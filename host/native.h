#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/design.h"
#include "host/navigation.h"

namespace host {

enum class ShowMode { Modal, Modeless };

// Whether a close request lets the window's pages run their leave-page guards first. A window
// that is gone already, or whose closing the user confirmed in another question, skips them.
enum class PageGuards { Ask, Skip };

// Why a view's page was lost with the process that showed it.
enum class PageLoss { Crashed, TooMuchMemory };

// Whether showing a window takes the keyboard. A window shown without it appears where the
// window manager puts it and gets the keyboard only when the user comes to it.
enum class Activation { TakeFocus, LeaveFocus };

// What a binding delivers up to a form, always on the user-interface thread.
class NativeEvents {
public:
    virtual void nativeActivated() = 0;
    virtual void nativeClicked(std::string_view control) = 0;
    // A typed character, 13 for Enter.
    virtual void nativeKeyPress(std::string_view control, std::int16_t code) = 0;
    // A command of the control's context menu, by its caption.
    virtual void nativeContextCommand(std::string_view control, std::string_view command) = 0;
    // The close box or the window menu's Close.
    virtual void nativeCloseRequested(PageGuards guards) = 0;
    // The view's pages agreed to close (none had a guard, or the user chose to leave).
    virtual void nativePagesClosed(std::string_view control) = 0;
    // A page put its leave-page question to the user: it is alive and the user decides.
    virtual void nativeLeaveQuestionShown(std::string_view control) = 0;
    // The button of a message bar.
    virtual void nativeBarAction(std::string_view control) = 0;

    // A browser view's main-frame navigation, from its start to its end: started, then either
    // failed, or answered (the response began), progressed any number of times and finished.
    // A navigation replaced by a newer one or stopped just ends with the next start.
    virtual void nativeNavigationStarted(std::string_view control, std::string_view address,
                                         NavigationKind kind) = 0;
    virtual void nativeNavigationAnswered(std::string_view control, const HttpResponse& response) = 0;
    virtual void nativeNavigationProgressed(std::string_view control) = 0;
    virtual void nativeNavigationFinished(std::string_view control, std::string_view address) = 0;
    virtual void nativeNavigateError(std::string_view control, const NavigationFailure& failure) = 0;
    // The navigation under way ended without a new page: it became a download, the server sent
    // no content (204, 205), or the page or the engine stopped it.
    virtual void nativeNavigationEnded(std::string_view control) = 0;
    // The engine waits for the user (a sign-in prompt, a certificate choice), and got the answer.
    virtual void nativeWaitingForUser(std::string_view control) = 0;
    virtual void nativeUserAnswered(std::string_view control) = 0;
    // The process that showed the view's page ended unexpectedly, or was ended for the memory it
    // took; what was typed into the page went with it.
    virtual void nativePageCrashed(std::string_view control, PageLoss loss) = 0;
    // Reload asked for on the keyboard (F5, Ctrl+R); the form decides what it means.
    virtual void nativeReloadRequested(std::string_view control) = 0;
    // The view's pages asked for more pop-up windows than allowed; said once per burst.
    virtual void nativePopupsRefused(std::string_view control) = 0;

protected:
    ~NativeEvents() = default;
};

// One loaded window of a binding. It exists from the form's load to its unload; destroying it
// closes the window and discards its controls. Controls are addressed by their design name.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual void show(ShowMode mode, Activation activation) = 0;
    // Brings the shown window to the front with the keyboard, restored if minimized.
    virtual void present() = 0;
    // Marks the window as wanting the user (the urgency hint) until it is next active.
    virtual void requestAttention() = 0;

    // The window's outer size, frame and caption included.
    virtual Twips outerWidth() const = 0;
    virtual Twips outerHeight() const = 0;
    virtual void setOuterWidth(Twips width) = 0;
    virtual void setOuterHeight(Twips height) = 0;

    virtual std::string text(std::string_view control) const = 0;
    virtual void setText(std::string_view control, std::string_view text) = 0;
    virtual void focus(std::string_view control) = 0;

    virtual void navigate(std::string_view control, std::string_view address) = 0;
    virtual void reload(std::string_view control) = 0;
    // Stops the view's navigation where it is; no failure is reported for it.
    virtual void stop(std::string_view control) = 0;
    virtual Twips controlWidth(std::string_view control) const = 0;
    virtual Twips controlHeight(std::string_view control) const = 0;
    virtual void setControlWidth(std::string_view control, Twips width) = 0;
    virtual void setControlHeight(std::string_view control, Twips height) = 0;

    // A covered view shows blank while the page it holds stays loaded behind the cover, with
    // what was typed into it; the page is shown again once uncovered.
    virtual void setCovered(std::string_view control, bool covered) = 0;
    // Asks every page of the view to close, letting its leave-page guard ask the user; the
    // answer comes as nativePagesClosed, or never when the user stays.
    virtual void askPagesToClose(std::string_view control) = 0;

    virtual void showBar(std::string_view control, const MessageBarContent& content) = 0;
    virtual void hideBar(std::string_view control) = 0;
};

}  // namespace host
