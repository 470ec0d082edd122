// Starts one Exec line of a desktop file on files the way a desktop does, through GIO (which
// expands %f, %F and %U and quotes each file), and waits for what it started:
//   launch_desktop_entry FILE.desktop GROUP FILE...
// GROUP is "Desktop Entry" or an action's group ("Desktop Action extract-here"). GIO launches only
// an entry's main Exec on files, so an action's Exec is moved into a copy of the entry first.
// Ends with status 0 when every process it started ended with 0, 1 otherwise, 2 on bad use.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

namespace {

void remember_pid(GDesktopAppInfo*, GPid pid, gpointer started)
{
    static_cast<std::vector<GPid>*>(started)->push_back(pid);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE.desktop GROUP FILE...\n", argv[0]);
        return 2;
    }
    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(entry, argv[1], G_KEY_FILE_NONE, &error)) {
        std::fprintf(stderr, "launch_desktop_entry: %s: %s\n", argv[1], error->message);
        return 2;
    }
    // The raw value, escapes and all, as the desktop file holds it.
    g_autofree gchar* exec = g_key_file_get_value(entry, argv[2], G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
    if (exec == nullptr) {
        std::fprintf(stderr, "launch_desktop_entry: %s [%s]: %s\n", argv[1], argv[2], error->message);
        return 2;
    }
    g_autoptr(GKeyFile) launcher = g_key_file_new();
    g_key_file_set_value(launcher, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_value(launcher, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, "launcher");
    g_key_file_set_value(launcher, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, exec);
    g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new_from_keyfile(launcher);
    if (app == nullptr) {
        std::fprintf(stderr, "launch_desktop_entry: GIO does not accept Exec=%s\n", exec);
        return 1;
    }

    GList* uris = nullptr;
    for (int i = 3; i < argc; ++i) {
        g_autoptr(GFile) file = g_file_new_for_commandline_arg(argv[i]);
        uris = g_list_append(uris, g_file_get_uri(file));
    }
    std::vector<GPid> started;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_desktop_app_info_launch_uris_as_manager(app, uris, nullptr, flags, nullptr, nullptr, remember_pid,
                                                   &started, &error)) {
        std::fprintf(stderr, "launch_desktop_entry: cannot launch Exec=%s: %s\n", exec, error->message);
        g_list_free_full(uris, g_free);
        return 1;
    }
    g_list_free_full(uris, g_free);
    int result = 0;
    for (GPid pid : started) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = 1;
    }
    return result;
}
