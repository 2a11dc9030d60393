/*
 * The host's whole state lives in one State, defined in the source file and reached only through
 * state_. The constructor sets up the program's identity, GTK and the one-copy check in that
 * order, while the web engine waits until startEngine is first called by a window or an engine
 * question.
 */
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host::gtk {

// The binding on GTK 3 and WebKitGTK: real windows, real engine, the GLib main loop. This
// header stays free of GTK so the program's entry point does not depend on it.
class GtkHost final : public Host {
public:
    // Takes argc and argv by reference so GTK can take out the options it knows; ends the process
    // when no display opens, or when a copy already runs and has been brought to the front.
    GtkHost(int& argc, char**& argv);
    ~GtkHost() override;

    // Derives from the HostState the windows share, adding the timers, probes and engine helpers
    // only the host uses.
    struct State;

private:
    void joinApplication(const std::string& applicationId);
    // Makes the web context and the helpers on it only once; every later call returns at once.
    void startEngine();
    std::unique_ptr<NativeWindow> createWindowImpl(const std::string& formName, const FormDesign& design,
                                                   NativeEvents& events) override;
    void runLoopImpl(Loop loop, const std::function<bool()>& done) override;
    void pumpImpl() override;
    // Both this and reportRuntimeErrorImpl end the process with _exit after flushing output, so no
    // destructors run.
    [[noreturn]] void endProgramImpl(int status) override;
    [[noreturn]] void reportRuntimeErrorImpl(const std::string& message) override;
    Choice askImpl(const std::string& text, const std::string& defaultAnswer,
                   const std::string& otherAnswer) override;
    std::string programFolderImpl() override;
    Twips screenWidthImpl() override;
    Twips screenHeightImpl() override;
    bool keyboardInOtherProgramImpl() override;
    bool showsWithoutFocusImpl() override;
    void startTimerImpl(TimerId timer, Milliseconds delay) override;
    void cancelTimerImpl(TimerId timer) override;
    void probeImpl(ProbeId probe, const std::string& address) override;
    void cancelProbeImpl(ProbeId probe) override;
    double randomFractionImpl() override;
    std::optional<std::string> websiteDataProblemImpl() override;
    void trustOriginImpl(const std::string& origin) override;
    void trustForKerberosImpl(const std::string& sites) override;
    std::string originOfImpl(std::string_view address) override;

    std::unique_ptr<State> state_;
};

}  // namespace host::gtk
