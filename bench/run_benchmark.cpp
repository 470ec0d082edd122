// Times the unpacker against the extractors a user would pick instead, and against two limits,
// on the packages make_bench_packages wrote. hyperfine does the timing: every extractor's runs,
// each into a fresh folder on the same disk after a sync and the page-cache warm-up (its
// --prepare calls this program's `prepare`), the medians and the JSON and Markdown exports. Of
// our own stay what hyperfine lacks: the check of every output tree against the manifest (count
// and bytes after each run, every CRC-32 after a first run of each extractor, before the timed
// ones), peak memory through /usr/bin/time, the two limits (which time themselves), the targets
// and the chart's data.
//
// usage: run_benchmark --dir D --runs N --vondrel V [--vondrel-zlib V] [--jobs 1,2] --limits L
//                      --profiles large,small --table OUT.md --chart-data OUT.dat
//                      [--warm-memory no] [--wine RUN --vondrel-exe E --vondrel-exe-zlib E]
//        run_benchmark --dir D --vondrel V --memory-check PKG  (one run, peak memory only)
//        run_benchmark prepare OUTPUT MANIFEST WARM_BYTES [create]  (hyperfine's --prepare)
//        run_benchmark --dir D --runs N --vondrel V --pack-profiles large,small --threads T --table OUT.md
//                      (a against 7zz, zip and tar | pigz on the unpacked contents)
//        run_benchmark prepare-file OUTPUT WARM_BYTES  (the same for an archive that is one file)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "output_manifest.h"
#include "shell_words.h"
#include "warm_page_cache.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Manifest;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

struct Contestant {
    std::string label;             // as the table shows it
    std::string key;               // short name: hyperfine's command name, the chart's label
    std::vector<std::string> argv;
    std::string output;            // folder it writes, relative to the bench folder; empty: none
    bool make_output_first = false;  // the folder must exist before the run (bsdtar -C)
    bool is_limit = false;           // times itself and prints "seconds S" last
    bool same_bytes = true;          // writes the very files (the write limit only their sizes)
};

struct Row {
    std::string key, label;
    double mib_per_second, seconds, peak_mib, cpu_seconds;
    bool is_limit;
};

// ---- Child processes ----

// Runs `argv` in the working directory and waits for it. Its standard output goes to
// `output_into` (a descriptor) when that is not -1, to our standard error otherwise, so that
// only the table reaches our standard output. Throws unless it ends with status 0.
void run_command(const std::vector<std::string>& argv, int output_into = -1)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        fail("posix_spawn_file_actions_init failed");
    int into = output_into != -1 ? output_into : STDERR_FILENO;
    if (posix_spawn_file_actions_adddup2(&actions, into, STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        fail("posix_spawn_file_actions failed");
    }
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
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child)
        fail("waitpid failed for " + argv[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + " failed (wait status " + std::to_string(status) + ")");
}

// Runs `argv` and returns what it printed on standard output.
std::string output_of(const std::vector<std::string>& argv)
{
    FILE* capture = std::tmpfile();
    if (capture == nullptr)
        fail("cannot make a temporary file for the output of " + argv[0]);
    try {
        run_command(argv, fileno(capture));
    } catch (...) {
        std::fclose(capture);
        throw;
    }
    std::string said;
    char chunk[256];
    if (std::fseek(capture, 0, SEEK_SET) != 0) {
        std::fclose(capture);
        fail("cannot read back the output of " + argv[0]);
    }
    for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, capture)) > 0;)
        said.append(chunk, got);
    bool read_failed = std::ferror(capture) != 0;
    std::fclose(capture);
    if (read_failed)
        fail("cannot read back the output of " + argv[0]);
    return said;
}

// ---- One run's preparation: what hyperfine's --prepare calls before every timed run ----

std::string peak_file_of(const std::string& key) { return "peak-" + key + ".txt"; }

// The output of the run before (if any) is checked for count and bytes and removed; then
// sync, which waits for everyone's dirty data, and only then the warm-up, so that the memory it
// frees has no time to go back to the host before the run.
void prepare(const std::string& output, const std::string& manifest_path, size_t warm_bytes, bool create)
{
    if (!output.empty() && fs::exists(output)) {
        bench::check_output(output, bench::read_manifest(manifest_path), false, output);
        fs::remove_all(output);
    }
    if (create)
        fs::create_directory(output);
    sync();
    bench::warm_page_cache(".", warm_bytes);
}

std::vector<std::string> timed(const Contestant& contestant)
{
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-a", "-o", peak_file_of(contestant.key)};
    argv.insert(argv.end(), contestant.argv.begin(), contestant.argv.end());
    return argv;
}

double peak_mib_of(const std::string& key)
{
    std::ifstream peaks(peak_file_of(key));
    double largest_kib = 0;
    int lines = 0;
    for (double kib = 0; peaks >> kib; ++lines)
        largest_kib = std::max(largest_kib, kib);
    if (lines == 0)
        fail("no peak memory from /usr/bin/time for " + key);
    return largest_kib / 1024.0;
}

// ---- hyperfine's summary ----

struct Timing {
    double median, user, system;
};

// Reads hyperfine's JSON export: for each command (by the name it was given) the median wall time
// and the mean user and system times, in seconds.
std::map<std::string, Timing> read_hyperfine_json(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        fail("hyperfine wrote no summary to " + path);
    std::map<std::string, Timing> timings;
    try {
        nlohmann::json summary = nlohmann::json::parse(in);
        for (const nlohmann::json& result : summary.at("results"))
            timings[result.at("command").get<std::string>()] = {
                result.at("median").get<double>(), result.at("user").get<double>(), result.at("system").get<double>()};
    } catch (const nlohmann::json::exception& error) {
        fail("a damaged summary in " + path + ": " + error.what());
    }
    if (timings.empty())
        fail("hyperfine wrote no summary to " + path);
    return timings;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ---- The benchmark ----

struct Options {
    std::string dir, vondrel, vondrel_zlib, limits, table, chart_data, memory_check, self;
    std::string wine, vondrel_exe, vondrel_exe_zlib;  // the Windows builds, each run through `wine`
    std::vector<std::string> profiles, jobs;
    std::vector<std::string> pack_profiles;  // packing: a against the archivers a modder would use
    std::string threads = "2";              // packing: the thread count every contestant gets
    int runs = 5;
    bool warm = true;
};

std::string inflater_of(const std::string& vondrel)
{
    // The build records the backend it chose in the CMake cache beside the program.
    std::ifstream cache(fs::path(vondrel).parent_path().parent_path() / "CMakeCache.txt");
    const std::string key = "VONDREL_INFLATER_IN_USE:INTERNAL=";
    std::string line;
    while (std::getline(cache, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return "?";
}

void read_through(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    static char chunk[1 << 20];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    }
}

std::vector<Contestant> contestants_of(const Options& options, const std::string& profile, const std::string& backend)
{
    std::string package = profile + ".pkg", zip = profile + ".zip";
    std::vector<Contestant> contestants = {
        {"Vondrel -d, every core (" + backend + ")", "Vondrel", {options.vondrel, "-d", package}, profile},
    };
    for (const std::string& jobs : options.jobs)
        contestants.push_back({"Vondrel x -j " + jobs + " (" + backend + ")", "Vondrel -j " + jobs,
                               {options.vondrel, "x", "-j", jobs, package}, profile});
    // The Windows builds under Wine, each run a new Windows process in the build's own prefix.
    if (!options.wine.empty()) {
        contestants.push_back({"Vondrel.exe -d under Wine (" + inflater_of(options.vondrel_exe) + ")", "Vondrel.exe",
                               {options.wine, options.vondrel_exe, "-d", package}, profile});
        contestants.push_back({"Vondrel.exe -d under Wine (zlib)", "Vondrel.exe (zlib)",
                               {options.wine, options.vondrel_exe_zlib, "-d", package}, profile});
    }
    std::vector<Contestant> others = {
        {"bsdtar -xf", "bsdtar", {"bsdtar", "-xf", zip, "-C", "out-bsdtar"}, "out-bsdtar", true},
        {"unzip -qo", "unzip", {"unzip", "-qo", zip, "-d", "out-unzip"}, "out-unzip"},
        {"7z x (7zz)", "7z", {"7zz", "x", "-y", "-bd", "-oout-7z", zip}, "out-7z"},
        {"limit: inflate in memory (" + backend + ")", "inflate (limit)", {options.limits, "inflate", package}, "",
         false, true},
        {"limit: write the files", "write (limit)", {options.limits, "write", package, "out-write"}, "out-write",
         false, true, false},
    };
    contestants.insert(contestants.end(), others.begin(), others.end());
    if (!options.vondrel_zlib.empty()) {
        contestants.push_back({"Vondrel -d (zlib)", "Vondrel (zlib)", {options.vondrel_zlib, "-d", package}, profile});
        contestants.push_back({"limit: inflate in memory (zlib)", "inflate zlib (limit)",
                               {options.limits, "inflate-zlib", package}, "", false, true});
    }
    return contestants;
}

// A limit's runs, each timing itself; the median of what they printed.
double time_limit(const Contestant& limit, const Options& options, const Manifest& manifest)
{
    std::vector<double> seconds;
    for (int round = 0; round < options.runs; ++round) {
        if (!limit.output.empty())
            fs::remove_all(limit.output);
        sync();
        std::string said = output_of(limit.argv);
        size_t at = said.rfind("seconds ");
        if (at == std::string::npos)
            fail(limit.label + " printed no timing");
        seconds.push_back(std::stod(said.substr(at + 8)));
        if (!limit.output.empty()) {
            bench::check_output(limit.output, manifest, false, limit.label);
            fs::remove_all(limit.output);
        }
        std::fprintf(stderr, "  round %d: %-40s %7.3f s\n", round + 1, limit.label.c_str(), seconds.back());
    }
    return median(seconds);
}

// Every extractor once, its output checked to the last CRC, then all of them under hyperfine.
std::map<std::string, Timing> time_extractors(const std::vector<Contestant>& extractors, const Options& options,
                                              const std::string& profile, const Manifest& manifest)
{
    std::string manifest_path = profile + ".manifest";
    size_t warm_bytes = options.warm ? manifest.bytes + manifest.bytes / 4 + (64u << 20) : 0;
    auto prepare_argv = [&](const Contestant& contestant) {
        std::vector<std::string> argv = {options.self, "prepare", contestant.output, manifest_path,
                                         std::to_string(warm_bytes)};
        if (contestant.make_output_first)
            argv.push_back("create");
        return argv;
    };

    std::vector<std::string> hyperfine = {"hyperfine", "-N", "--style", "basic", "--runs", std::to_string(options.runs),
                                          "--export-json", "hyperfine-" + profile + ".json",
                                          "--export-markdown", "hyperfine-" + profile + ".md"};
    for (const Contestant& contestant : extractors) {
        fs::remove(peak_file_of(contestant.key));
        prepare(contestant.output, manifest_path, warm_bytes, contestant.make_output_first);
        run_command(timed(contestant));
        bench::check_output(contestant.output, manifest, true, contestant.label);
        std::fprintf(stderr, "  %s: %s wrote every file of the manifest\n", profile.c_str(), contestant.label.c_str());
        hyperfine.insert(hyperfine.end(), {"--prepare", command_line(prepare_argv(contestant)), "--command-name",
                                           contestant.key, command_line(timed(contestant))});
    }
    run_command(hyperfine);
    // Each --prepare checked the run before it; what is left is the last run into each folder
    // (the Vondrel rows share the package's folder, so only the last of them left one).
    std::set<std::string> left_behind;
    for (const Contestant& contestant : extractors) {
        if (!left_behind.insert(contestant.output).second)
            continue;
        bench::check_output(contestant.output, manifest, false, contestant.label);
        fs::remove_all(contestant.output);
    }
    return read_hyperfine_json("hyperfine-" + profile + ".json");
}

struct Target {
    std::string what;
    double value, goal;
    bool at_most;
};

double rate_of(const std::vector<Row>& rows, const std::string& key)
{
    for (const Row& row : rows)
        if (row.key == key)
            return row.mib_per_second;
    return 0.0;
}

std::vector<Target> targets_of(const std::string& profile, const std::vector<Row>& rows, const std::string& backend)
{
    const Row& ours = rows.front();
    std::vector<Target> targets = {
        {"rate vs bsdtar", ours.mib_per_second / rate_of(rows, "bsdtar"), profile == "large" ? 1.9 : 3.0, false},
        {"rate vs unzip", ours.mib_per_second / rate_of(rows, "unzip"), profile == "large" ? 4.0 : 2.2, false},
    };
    if (rate_of(rows, "Vondrel -j 1") > 0)
        targets.push_back({"rate vs -j 1", ours.mib_per_second / rate_of(rows, "Vondrel -j 1"), 1.6, false});
    if (profile == "large" && backend == "libdeflate")
        targets.push_back({"rate vs single-core in-memory inflate",
                           ours.mib_per_second / rate_of(rows, "inflate (limit)"), 1.2, false});
    if (profile == "large" && rate_of(rows, "Vondrel.exe (zlib)") > 0)
        targets.push_back({"Vondrel.exe under Wine, rate vs its zlib build",
                           rate_of(rows, "Vondrel.exe") / rate_of(rows, "Vondrel.exe (zlib)"), 1.8, false});
    // The Windows build on the same machine, against the Linux build's time: Wine's cost per
    // system call weighs most on many small files.
    if (rate_of(rows, "Vondrel.exe") > 0)
        targets.push_back({"Vondrel.exe under Wine, time vs the Linux build (at most)",
                           ours.mib_per_second / rate_of(rows, "Vondrel.exe"), profile == "large" ? 1.3 : 4.0, true});
    targets.push_back({"peak memory MiB (at most)", ours.peak_mib, 12.0, true});
    return targets;
}

std::vector<Row> bench_profile(const Options& options, const std::string& profile, std::FILE* table)
{
    Manifest manifest = bench::read_manifest(profile + ".manifest");
    std::string package = profile + ".pkg";
    read_through(package);
    read_through(profile + ".zip");
    std::string backend = inflater_of(options.vondrel);

    std::vector<Contestant> contestants = contestants_of(options, profile, backend);
    std::vector<Contestant> extractors;
    for (const Contestant& contestant : contestants)
        if (!contestant.is_limit)
            extractors.push_back(contestant);
    std::map<std::string, Timing> timings = time_extractors(extractors, options, profile, manifest);

    double mib = static_cast<double>(manifest.bytes) / (1 << 20);
    std::vector<Row> rows;
    for (const Contestant& contestant : contestants) {
        if (contestant.is_limit) {
            double seconds = time_limit(contestant, options, manifest);
            rows.push_back({contestant.key, contestant.label, mib / seconds, seconds, 0, 0, true});
            continue;
        }
        auto timing = timings.find(contestant.key);
        if (timing == timings.end())
            fail("hyperfine has no timing for " + contestant.key);
        const Timing& t = timing->second;
        rows.push_back({contestant.key, contestant.label, mib / t.median, t.median, peak_mib_of(contestant.key),
                        t.user + t.system, false});
    }

    const Row& ours = rows.front();
    double package_bytes = static_cast<double>(fs::file_size(package));
    if (std::fprintf(table, "\n**%s**: %zu files, %.0f MiB of output from a %.0f MiB package (%.2fx); median of %d "
                            "runs (hyperfine)\n\n",
                     profile.c_str(), manifest.files.size(), mib, package_bytes / (1 << 20),
                     static_cast<double>(manifest.bytes) / package_bytes, options.runs) < 0 ||
        std::fprintf(table, "| Program | Time (s) | Output MiB/s | Vondrel's rate ÷ its rate | Peak memory (MiB) | "
                            "CPU (s) |\n|---|---:|---:|---:|---:|---:|\n") < 0)
        fail("cannot write the table");
    for (const Row& row : rows) {
        char ratio[32] = "—", peak[32] = "—", cpu[32] = "—";
        if (&row != &ours)
            std::snprintf(ratio, sizeof ratio, "%.2f", ours.mib_per_second / row.mib_per_second);
        if (!row.is_limit) {
            std::snprintf(peak, sizeof peak, "%.1f", row.peak_mib);
            std::snprintf(cpu, sizeof cpu, "%.2f", row.cpu_seconds);
        }
        if (std::fprintf(table, "| %s | %.3f | %.0f | %s | %s | %s |\n", row.label.c_str(), row.seconds,
                         row.mib_per_second, ratio, peak, cpu) < 0)
            fail("cannot write the table");
    }

    std::string line = "\nTargets (" + profile + "):";
    for (const Target& target : targets_of(profile, rows, backend)) {
        bool met = target.at_most ? target.value <= target.goal : target.value >= target.goal;
        char text[160];
        std::snprintf(text, sizeof text, " %s %.2f (goal %s%.1f) %s;", target.what.c_str(), target.value,
                      target.at_most ? "≤" : "≥", target.goal, met ? "met" : "NOT met");
        line += text;
    }
    if (std::fprintf(table, "%s\n", line.c_str()) < 0)
        fail("cannot write the table");
    return rows;
}

void write_chart_data(const std::string& path, const std::vector<std::string>& profiles,
                      const std::vector<std::vector<Row>>& results)
{
    std::ofstream out(path);
    out << "program";
    for (const std::string& profile : profiles)
        out << ' ' << profile;
    out << '\n';
    for (size_t i = 0; i < results.front().size(); ++i) {
        out << '"' << results.front()[i].key << '"';
        for (const std::vector<Row>& rows : results)
            out << ' ' << rows[i].mib_per_second;
        out << '\n';
    }
    if (!out)
        fail("cannot write " + path);
}

void memory_check(const Options& options)
{
    std::string package = fs::path(options.memory_check).filename().string();
    std::string output = fs::path(package).stem().string();
    Manifest manifest = bench::read_manifest(output + ".manifest");
    fs::remove_all(output);
    Contestant vondrel{"Vondrel -d", "Vondrel-" + output, {options.vondrel, "-d", package}, output};
    fs::remove(peak_file_of(vondrel.key));
    sync();
    auto start = std::chrono::steady_clock::now();
    run_command(timed(vondrel));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::check_output(output, manifest, false, "Vondrel");
    fs::remove_all(output);
    double peak = peak_mib_of(vondrel.key);
    std::printf("\n**%s** (%zu files, %.0f MiB of output): Vondrel -d took %.2f s, peak memory %.1f MiB "
                "(goal ≤12) %s\n",
                package.c_str(), manifest.files.size(), static_cast<double>(manifest.bytes) / (1 << 20), seconds,
                peak, peak <= 12.0 ? "met" : "NOT met");
}

// ---- Packing: a against the archivers a modder would use instead ----

// Before each timed run of a packer: its archive of the run before removed, then as prepare.
void prepare_file(const std::string& output, size_t warm_bytes)
{
    fs::remove(output);
    sync();
    bench::warm_page_cache(".", warm_bytes);
}

// The profile's files, unpacked once from its package and checked against the manifest.
std::string unpacked_tree(const Options& options, const std::string& profile, const Manifest& manifest)
{
    std::string tree = profile + "-tree";
    if (!fs::exists(tree))
        run_command({options.vondrel, "x", profile + ".pkg", "-o", tree, "-q"});
    bench::check_output(tree, manifest, true, tree);
    return tree;
}

void pack_profile(const Options& options, const std::string& profile, std::FILE* table)
{
    Manifest manifest = bench::read_manifest(profile + ".manifest");
    std::string tree = unpacked_tree(options, profile, manifest);
    const std::string& n = options.threads;
    struct Packer {
        Contestant contestant;
        std::string archive;
    };
    // Each writes one archive of the whole tree with N threads where it can (zip has one).
    std::vector<Packer> packers = {
        {{"Vondrel a -j " + n, "pack-Vondrel", {options.vondrel, "a", "packed.pkg", tree, "-q", "-f", "-j", n}, ""},
         "packed.pkg"},
        {{"7zz a -tzip -mx5 -mmt=" + n, "pack-7zz", {"7zz", "a", "-tzip", "-mx5", "-mmt=" + n, "-bd", "-bso0",
                                                        "packed-7zz.zip", tree}, ""},
         "packed-7zz.zip"},
        {{"zip -r -6", "pack-zip", {"sh", "-c", "cd " + tree + " && zip -q -r -6 ../packed-zip.zip ."}, ""},
         "packed-zip.zip"},
        {{"tar -c, then pigz -6 -p " + n, "pack-pigz",
          {"sh", "-c", "tar -cf - -C " + tree + " . | pigz -6 -p " + n + " > packed.tar.gz"}, ""},
         "packed.tar.gz"},
    };
    std::vector<std::string> hyperfine = {"hyperfine", "-N", "--style", "basic", "--runs", std::to_string(options.runs),
                                          "--export-json", "hyperfine-pack-" + profile + ".json",
                                          "--export-markdown", "hyperfine-pack-" + profile + ".md"};
    size_t warm_bytes = options.warm ? static_cast<size_t>(manifest.bytes) : 0;
    for (const Packer& packer : packers) {
        fs::remove(peak_file_of(packer.contestant.key));
        hyperfine.insert(hyperfine.end(),
                         {"--prepare", command_line({options.self, "prepare-file", packer.archive, std::to_string(warm_bytes)}),
                          "--command-name", packer.contestant.key, command_line(timed(packer.contestant))});
    }
    run_command(hyperfine);
    std::map<std::string, Timing> timings = read_hyperfine_json("hyperfine-pack-" + profile + ".json");
    // The package is checked once: every file tested, and its count.
    run_command({options.vondrel, "t", "packed.pkg", "-q"});

    double mib = static_cast<double>(manifest.bytes) / (1 << 20);
    const Timing& ours = timings.at("pack-Vondrel");
    double our_size = static_cast<double>(fs::file_size("packed.pkg"));
    if (std::fprintf(table, "\n**%s, packing** with %s threads: %zu files, %.0f MiB in; median of %d runs (hyperfine)\n\n"
                            "| Program | Time (s) | Input MiB/s | Its time ÷ Vondrel a's | Archive (MiB) | Vondrel a's "
                            "package ÷ its archive | Peak memory (MiB) | CPU (s) |\n"
                            "|---|---:|---:|---:|---:|---:|---:|---:|\n",
                     profile.c_str(), n.c_str(), manifest.files.size(), mib, options.runs) < 0)
        fail("cannot write the table");
    std::map<std::string, double> time_ratio, size_ratio;
    for (const Packer& packer : packers) {
        const Timing& t = timings.at(packer.contestant.key);
        double size = static_cast<double>(fs::file_size(packer.archive));
        time_ratio[packer.contestant.key] = t.median / ours.median;
        size_ratio[packer.contestant.key] = our_size / size;
        if (std::fprintf(table, "| %s | %.3f | %.0f | %.2f | %.1f | %.3f | %.1f | %.2f |\n", packer.contestant.label.c_str(),
                         t.median, mib / t.median, t.median / ours.median, size / (1 << 20), our_size / size,
                         peak_mib_of(packer.contestant.key), t.user + t.system) < 0)
            fail("cannot write the table");
    }
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    if (std::fprintf(table, "\nTargets (%s, packing): speed vs pigz %.2f (goal ≥1.6) %s; speed vs zip %.2f (goal ≥3.0) %s; "
                            "size vs zip %.3f (goal ≤1.03) %s;\n",
                     profile.c_str(), time_ratio["pack-pigz"], verdict(time_ratio["pack-pigz"] >= 1.6),
                     time_ratio["pack-zip"], verdict(time_ratio["pack-zip"] >= 3.0), size_ratio["pack-zip"],
                     verdict(size_ratio["pack-zip"] <= 1.03)) < 0)
        fail("cannot write the table");
    std::fflush(table);
}

Options parse(int argc, char** argv)
{
    Options options;
    options.self = fs::canonical("/proc/self/exe").string();
    CLI::App app{"Times Vondrel against the extractors (or, with --pack-profiles, the archivers) a user "
                 "would pick instead; see the top of run_benchmark.cpp",
                 "run_benchmark"};
    std::string warm = "yes";
    app.add_option("--dir", options.dir, "the bench folder: packages, outputs and exports")->required();
    app.add_option("--runs", options.runs, "timed runs of each program")->check(CLI::PositiveNumber);
    app.add_option("--vondrel", options.vondrel, "the unpacker (libdeflate)")->required();
    app.add_option("--vondrel-zlib", options.vondrel_zlib, "the unpacker built with zlib");
    app.add_option("--wine", options.wine, "the runner of the Windows builds");
    app.add_option("--vondrel-exe", options.vondrel_exe, "the Windows unpacker");
    app.add_option("--vondrel-exe-zlib", options.vondrel_exe_zlib, "the Windows unpacker built with zlib");
    app.add_option("--limits", options.limits, "the program that measures the two in-memory limits");
    app.add_option("--table", options.table, "where the Markdown table goes");
    app.add_option("--chart-data", options.chart_data, "where the chart's data goes");
    app.add_option("--memory-check", options.memory_check, "one run on this package, peak memory only");
    app.add_option("--warm-memory", warm, "no: leave the page cache as the machine has it");
    app.add_option("--profiles", options.profiles, "the packages to time, by profile")->delimiter(',');
    app.add_option("--jobs", options.jobs, "the -j values to time Vondrel with")->delimiter(',');
    app.add_option("--pack-profiles", options.pack_profiles, "time packing instead, on these profiles")->delimiter(',');
    app.add_option("--threads", options.threads, "packing: the thread count every contestant gets");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::exit(app.exit(error));
    }
    // The programs run from the bench folder.
    for (std::string* path : {&options.vondrel, &options.vondrel_zlib, &options.wine, &options.vondrel_exe,
                              &options.vondrel_exe_zlib, &options.limits, &options.table, &options.chart_data})
        if (!path->empty())
            *path = fs::absolute(*path).string();
    options.warm = warm != "no";
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "prepare-file") == 0) {
            prepare_file(argv[2], std::stoul(argv[3]));
            return 0;
        }
        if (argc >= 5 && std::strcmp(argv[1], "prepare") == 0) {
            prepare(argv[2], argv[3], std::stoul(argv[4]), argc >= 6 && std::strcmp(argv[5], "create") == 0);
            return 0;
        }
        Options options = parse(argc, argv);
        // Every path below is relative to the bench folder, as the programs see it.
        fs::current_path(options.dir);
        if (!options.memory_check.empty()) {
            memory_check(options);
            return 0;
        }
        if (!options.pack_profiles.empty()) {
            std::FILE* table = options.table.empty() ? stdout : std::fopen(options.table.c_str(), "w");
            if (table == nullptr)
                fail("cannot write " + options.table);
            for (const std::string& profile : options.pack_profiles)
                pack_profile(options, profile, table);
            if (table != stdout && std::fclose(table) != 0)
                fail("cannot write " + options.table);
            return 0;
        }
        if (options.limits.empty() || options.profiles.empty() || options.table.empty() || options.chart_data.empty())
            fail("usage: see the top of run_benchmark.cpp");
        std::FILE* table = std::fopen(options.table.c_str(), "w");
        if (table == nullptr)
            fail("cannot write " + options.table);
        std::vector<std::vector<Row>> results;
        for (const std::string& profile : options.profiles)
            results.push_back(bench_profile(options, profile, table));
        if (std::fclose(table) != 0)
            fail("cannot write " + options.table);
        write_chart_data(options.chart_data, options.profiles, results);
        std::ifstream written(options.table);
        std::printf("%s", std::string(std::istreambuf_iterator<char>(written), {}).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run_benchmark: %s\n", error.what());
        return 1;
    }
}
