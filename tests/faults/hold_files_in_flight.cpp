// Test helper: begins several files at once in one output tree, writes to each from a thread of its
// own, creates the file "ready" in the working directory and then waits to be interrupted or
// killed, so that a test can check that every file in flight goes.
// Usage: hold_files_in_flight OUTPUT_FOLDER ENTRY_NAME...
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

#include "names/entry_name.h"
#include "host/interrupt_cleanup.h"
#include "output/output_tree.h"

using namespace vondrel;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER ENTRY_NAME...\n", argv[0]);
        return 2;
    }
    install_interrupt_cleanup();
    OutputTree tree;
    OutputStatus opened = tree.open_root(argv[1]);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.message);
        return 1;
    }
    std::vector<OutputFile*> files;
    for (int i = 2; i < argc; ++i) {
        EntryPath path;
        OutputFile* file = nullptr;
        const char* problem = check_entry_name(argv[1], argv[i], path);
        OutputStatus begun = problem == nullptr ? tree.begin_file(path, file) : OutputStatus{};
        if (problem != nullptr || !begun.ok) {
            std::fprintf(stderr, "%s: %s\n", argv[i], problem != nullptr ? problem : begun.message);
            return 1;
        }
        files.push_back(file);
    }

    std::atomic<size_t> written{0};
    std::vector<std::thread> writers;
    for (OutputFile* file : files) {
        writers.emplace_back([&tree, &written, file] {
            static const uint8_t kPartial[] = "partial content, never finished";
            OutputStatus status = tree.write(*file, kPartial, sizeof kPartial);
            if (!status.ok) {
                std::fprintf(stderr, "%s\n", status.message);
                std::_Exit(1);
            }
            ++written;
            for (;;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
#ifndef _WIN32
    // From here on the interrupting signals are handled on the writers' threads, not this one.
    sigset_t interrupting;
    sigemptyset(&interrupting);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interrupting, signal_number);
    pthread_sigmask(SIG_BLOCK, &interrupting, nullptr);
#endif
    while (written.load() < files.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::FILE* ready = std::fopen("ready", "wb"))
        std::fclose(ready);
    for (std::thread& writer : writers)
        writer.join();
    return 0;
}
