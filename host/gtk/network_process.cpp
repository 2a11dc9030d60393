#include "host/gtk/network_process.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace host::gtk {

namespace {

// What /proc shows as the process's name (cut to 15 characters by the kernel).
constexpr const char* kNetworkProcessName = "WebKitNetworkPr";

struct Watch {
    int descriptor = -1;
    guint source = 0;
    std::function<void()> ended;
};

Watch& watch() {
    static Watch current;
    return current;
}

// Every process's parent, from /proc.
std::map<pid_t, std::vector<pid_t>> childrenByParent() {
    std::map<pid_t, std::vector<pid_t>> children;
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (proc == nullptr) return children;
    while (const gchar* entry = g_dir_read_name(proc)) {
        if (!g_ascii_isdigit(entry[0])) continue;
        std::ifstream stat(std::string("/proc/") + entry + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The name in parentheses may hold spaces; the state and the parent follow the last one.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        children[parent].push_back(static_cast<pid_t>(std::stoi(entry)));
    }
    g_dir_close(proc);
    return children;
}

std::string nameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The network process below this program (directly, or inside a sandbox's helper), or 0.
pid_t findNetworkProcess() {
    const auto children = childrenByParent();
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        if (pid != getpid() && nameOf(pid) == kNetworkProcessName) return pid;
        if (auto found = children.find(pid); found != children.end())
            pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return 0;
}

gboolean onEnded(gint descriptor, GIOCondition, gpointer) {
    Watch& current = watch();
    close(descriptor);
    current.descriptor = -1;
    current.source = 0;
    if (auto ended = std::move(current.ended)) ended();
    return G_SOURCE_REMOVE;
}

}  // namespace

void WatchNetworkProcess(std::function<void()> ended) {
    Watch& current = watch();
    current.ended = std::move(ended);
    if (current.source != 0) return;
    const pid_t pid = findNetworkProcess();
    if (pid == 0) return;
    // A descriptor for the process itself: it turns readable when the process ends, without
    // reaping it (that stays the engine's) and without mistaking a later process of the same id.
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) return;
    current.descriptor = descriptor;
    current.source = g_unix_fd_add(descriptor, G_IO_IN, onEnded, nullptr);
}

}  // namespace host::gtk
