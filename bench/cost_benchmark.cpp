// Costs that must stay bounded as inputs grow, shown as figures: selecting by a list of plain
// names against selecting nothing, l --json's peak memory against l's, and peak memory at -j 1024
// against -j 8 for a, u and x. Builds its own package of many small entries and its own folder of
// text, times with hyperfine (median) and takes peak memory from /usr/bin/time; prints a Markdown
// table with each target and whether it is met.
//
// usage: cost_benchmark --dir D --vondrel V [--entries 100000] [--content-mib 64] [--runs 5] --table OUT.md
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "package_writer.h"
#include "shell_words.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Runs `argv` with its standard output and error in /dev/null; returns its exit status.
int run_quietly(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        fail("posix_spawn_file_actions_init failed");
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid failed for " + argv[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Options {
    std::string dir;
    std::string vondrel;
    size_t entries = 100000;
    size_t content_mib = 64;
    int runs = 5;
    std::string table;
};

// The median wall time of `argv` over the runs, by hyperfine; `prepare` runs before each.
double median_seconds(const Options& options, const std::vector<std::string>& argv, const std::string& prepare = "")
{
    std::string json = options.dir + "/cost-hyperfine.json";
    std::vector<std::string> hyperfine{"hyperfine", "-N", "-i", "--warmup", "1", "--runs", std::to_string(options.runs),
                                       "--export-json", json};
    if (!prepare.empty()) {
        hyperfine.push_back("--prepare");
        hyperfine.push_back(prepare);
    }
    hyperfine.push_back(command_line(argv));
    if (run_quietly(hyperfine) != 0)
        fail("hyperfine failed on " + command_line(argv));
    std::ifstream in(json);
    nlohmann::json summary = nlohmann::json::parse(in);
    return summary["results"][0]["median"].get<double>();
}

// The highest peak resident set size of `argv` over the runs, in MiB (/usr/bin/time); `before`
// runs before each.
double peak_mib(const Options& options, const std::vector<std::string>& argv,
                const std::vector<std::string>& before = {})
{
    std::string report = options.dir + "/cost-time.txt";
    double most = 0;
    for (int run = 0; run < std::max(1, options.runs / 2); ++run) {
        if (!before.empty())
            run_quietly(before);
        std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
        timed.insert(timed.end(), argv.begin(), argv.end());
        run_quietly(timed);
        std::ifstream in(report);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        most = std::max(most, std::stod(last) / 1024.0);
    }
    return most;
}

// A package of `count` small entries, ten levels of folders deep at most, and the list of their
// names; what a modder's list file of the files a mod touches looks like, at its largest.
void make_many_entries(const Options& options, const std::string& package, const std::string& names)
{
    pkgwriter::Package built;
    std::ofstream list(names);
    for (size_t i = 0; i < options.entries; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "data\\zone%03zu\\area%02zu\\file%07zu.dat", i / 1000, i / 100 % 10, i);
        built.entries.push_back(pkgwriter::Entry{
            name, {pkgwriter::Block::stored(pkgwriter::bytes_of(std::string("content of ") + name))}});
        list << name << '\n';
    }
    pkgwriter::Bytes bytes = built.build();
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
}

// A folder of one text file of `content_mib` MiB: words drawn at random, compressible as game
// text is, so that every block keeps a worker busy.
void make_text_folder(const Options& options, const std::string& folder)
{
    fs::create_directories(folder);
    static const char* kWords[] = {"the", "quest", "sword", "of", "dragon", "village", "gold", "night", "keeper"};
    std::mt19937 random(1);
    std::ofstream out(folder + "/dialogue.txt", std::ios::binary);
    std::string line;
    for (size_t written = 0; written < options.content_mib << 20; written += line.size()) {
        line.clear();
        for (int word = 0; word < 12; ++word)
            line += std::string(kWords[random() % 9]) + (word == 11 ? "\n" : " ");
        out << line;
    }
}

std::string fixed(double value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Times the costs that must stay bounded: plain-name lists, l --json, and -j"};
    app.add_option("--dir", options.dir, "work folder")->required();
    app.add_option("--vondrel", options.vondrel, "the program")->required();
    app.add_option("--entries", options.entries, "entries in the generated package");
    app.add_option("--content-mib", options.content_mib, "size of the text a, u and x work on");
    app.add_option("--runs", options.runs, "timed runs per row");
    app.add_option("--table", options.table, "the Markdown table's file")->required();
    CLI11_PARSE(app, argc, argv);

    try {
        const std::string& v = options.vondrel;
        std::string dir = fs::absolute(options.dir).string();
        options.dir = dir;
        fs::create_directories(dir);
        std::string many = dir + "/cost-many.pkg";
        std::string names = dir + "/cost-names.txt";
        make_many_entries(options, many, names);
        std::string entries = std::to_string(options.entries);

        // Patterns: every entry named in a list, against none.
        double none = median_seconds(options, {v, "l", many});
        double listed = median_seconds(options, {v, "l", many, "@" + names});
        double extract_all = median_seconds(options, {v, "x", many, "-q", "-o", dir + "/cost-x"},
                                            "rm -rf " + quoted(dir + "/cost-x"));
        double extract_listed = median_seconds(options, {v, "x", many, "@" + names, "-q", "-o", dir + "/cost-x"},
                                               "rm -rf " + quoted(dir + "/cost-x"));
        fs::remove_all(dir + "/cost-x");

        // The listing's memory: the document written as it goes.
        double listing_peak = peak_mib(options, {v, "l", many});
        double json_peak = peak_mib(options, {v, "l", many, "--json"});

        // Memory against -j, on the same text.
        std::string text = dir + "/cost-text";
        make_text_folder(options, text);
        std::string packed = dir + "/cost-text.pkg";
        double a8 = peak_mib(options, {v, "a", packed, text, "-q", "-f", "-m", "1", "-j", "8"});
        double a1024 = peak_mib(options, {v, "a", packed, text, "-q", "-f", "-m", "1", "-j", "1024"});
        std::string updated = dir + "/cost-updated.pkg";
        std::ofstream(text + "/dialogue.txt", std::ios::app) << "one more line\n";
        // Each u starts from the same package, so that each replaces the same entry.
        std::vector<std::string> copy{"cp", packed, updated};
        double u8 = peak_mib(options, {v, "u", updated, text, "-q", "-m", "1", "-j", "8"}, copy);
        double u1024 = peak_mib(options, {v, "u", updated, text, "-q", "-m", "1", "-j", "1024"}, copy);
        double x8 = peak_mib(options, {v, "x", packed, "-q", "-o", dir + "/cost-out", "-j", "8"});
        double x1024 = peak_mib(options, {v, "x", packed, "-q", "-o", dir + "/cost-out", "-j", "1024"});
        fs::remove_all(dir + "/cost-out");

        std::ofstream table(options.table);
        auto verdict = [](bool met) { return met ? "met" : "missed"; };
        table << "**Selecting by a list of plain names**: " << entries << " entries, a list naming every one "
              << "(median of " << options.runs << " runs, hyperfine)\n\n"
              << "| Command | Time (s) | ÷ without a list | Target |\n|---|---:|---:|---|\n"
              << "| `l PKG` | " << fixed(none, 3) << " | 1.00 | |\n"
              << "| `l PKG @LIST` | " << fixed(listed, 3) << " | " << fixed(listed / none, 2) << " | ≤ 2 "
              << verdict(listed <= 2 * none) << " |\n"
              << "| `x PKG` | " << fixed(extract_all, 3) << " | 1.00 | |\n"
              << "| `x PKG @LIST` | " << fixed(extract_listed, 3) << " | " << fixed(extract_listed / extract_all, 2)
              << " | ≤ 2 " << verdict(extract_listed <= 2 * extract_all) << " |\n\n"
              << "**Peak memory of the listing** (MiB, /usr/bin/time): `l` " << fixed(listing_peak, 1)
              << ", `l --json` " << fixed(json_peak, 1) << " (" << fixed(json_peak / listing_peak, 2)
              << "x; target ≤ 2x " << verdict(json_peak <= 2 * listing_peak) << ")\n\n"
              << "**Peak memory against -j** (MiB) on " << options.content_mib << " MiB of text at level 1:\n\n"
              << "| Command | `-j 8` | `-j 1024` | ratio | Target ≤ 1.5 |\n|---|---:|---:|---:|---|\n";
        for (const auto& [command, eight, most] :
             {std::tuple{"a", a8, a1024}, std::tuple{"u", u8, u1024}, std::tuple{"x", x8, x1024}})
            table << "| `" << command << "` | " << fixed(eight, 1) << " | " << fixed(most, 1) << " | "
                  << fixed(most / eight, 2) << " | " << verdict(most <= 1.5 * eight) << " |\n";
        table.close();
        std::ifstream written(options.table);
        std::cout << written.rdbuf();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cost_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
