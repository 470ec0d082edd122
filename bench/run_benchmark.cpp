// Times the unpacker against the extractors a user would pick instead, and against two limits,
// on the packages make_bench_packages wrote. Every program runs in turn (the order rotating from
// one round to the next), each into a fresh folder on the same disk, after a sync; the table
// shows the median of the rounds. Every output tree is checked against the manifest: file
// count and bytes after each run, every file's CRC-32 after a program's first run.
//
// usage: run_benchmark --dir D --runs N --vondrel V [--vondrel-zlib V] --limits L
//                      --profiles large,small --table OUT.md --chart-data OUT.dat
//                      [--warm-memory no] [--wine RUN --vondrel-exe E --vondrel-exe-zlib E]
//        run_benchmark --dir D --vondrel V --memory-check PKG  (one run, peak memory only)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "warm_page_cache.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Contestant {
    std::string label;             // as the table shows it
    std::string key;               // short name for the chart
    std::vector<std::string> argv;
    std::string output;            // folder it writes, relative to the bench folder; empty: none
    bool make_output_first = false;  // run inside its output folder (bsdtar)
    bool reports_seconds = false;    // a limit that times itself
    bool same_bytes = true;          // writes the very files (the write limit only their sizes)
};

struct Measure {
    double seconds;
    double peak_mib;
    double cpu_seconds;
};

struct ManifestFile {
    uint64_t size;
    uint32_t crc;
    std::string path;
};

struct Manifest {
    std::vector<ManifestFile> files;
    uint64_t bytes = 0;
};

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

Manifest read_manifest(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path + " (run make_bench_packages first)");
    Manifest manifest;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestFile file{};
        fields >> file.size >> std::hex >> file.crc >> std::dec;
        std::getline(fields >> std::ws, file.path);
        manifest.bytes += file.size;
        manifest.files.push_back(std::move(file));
    }
    return manifest;
}

void read_through(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    static char chunk[1 << 20];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    }
}

uint32_t crc_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    static char chunk[1 << 20];
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(in.gcount()));
    return static_cast<uint32_t>(crc);
}

// The output tree holds exactly the manifest's files: count and bytes always, contents when asked.
void check_output(const fs::path& folder, const Manifest& manifest, bool contents, const std::string& who)
{
    uint64_t files = 0, bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++files;
            bytes += entry.file_size();
        }
    if (files != manifest.files.size() || bytes != manifest.bytes)
        fail(who + " wrote " + std::to_string(files) + " files, " + std::to_string(bytes) + " bytes; expected " +
             std::to_string(manifest.files.size()) + " files, " + std::to_string(manifest.bytes) + " bytes");
    if (!contents)
        return;
    for (const ManifestFile& file : manifest.files)
        if (fs::file_size(folder / file.path) != file.size || crc_of(folder / file.path) != file.crc)
            fail(who + " wrote a wrong " + file.path);
}

// Runs one program with its output thrown away (a limit's is read for its own timing).
Measure run(const Contestant& contestant, const fs::path& bench_folder, size_t warm_bytes)
{
    fs::path working = bench_folder;
    if (contestant.make_output_first) {
        working /= contestant.output;
        fs::create_directory(working);
    }
    fs::path peak_file = fs::absolute(bench_folder) / "peak-memory.txt";
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        fail("pipe failed");
    // sync first: it waits for everyone's dirty data and may take long enough for the memory
    // freed by the warm-up to go back to the host.
    sync();
    bench::warm_page_cache(bench_folder.string(), warm_bytes);
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, STDIN_FILENO);
        dup2(contestant.reports_seconds ? pipe_ends[1] : null_device, STDOUT_FILENO);
        close(pipe_ends[0]);
        if (chdir(working.c_str()) != 0)
            _exit(126);
        // Peak memory comes from /usr/bin/time: the rusage of this forked child would count the
        // driver's own pages, which the child holds until it execs.
        std::vector<std::string> wrapped = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
        wrapped.insert(wrapped.end(), contestant.argv.begin(), contestant.argv.end());
        std::vector<char*> arguments;
        for (const std::string& argument : wrapped)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string said;
    char chunk[256];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
        said.append(chunk, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        fail("wait4 failed");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(contestant.label + " failed (status " + std::to_string(status) + ")");
    if (contestant.reports_seconds) {
        size_t at = said.rfind("seconds ");
        if (at == std::string::npos)
            fail(contestant.label + " printed no timing");
        seconds = std::stod(said.substr(at + 8));
    }
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream peak_text(peak_file);
    double peak_kib = 0;
    if (!(peak_text >> peak_kib))
        fail("no peak memory from /usr/bin/time for " + contestant.label);
    return {seconds, peak_kib / 1024.0, cpu};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Options {
    std::string dir, vondrel, vondrel_zlib, limits, table, chart_data, memory_check;
    std::string wine, vondrel_exe, vondrel_exe_zlib;  // the Windows builds, each run through `wine`
    std::vector<std::string> profiles;
    int runs = 5;
    bool warm = true;
};

struct Row {
    std::string key, label;
    double mib_per_second, seconds, peak_mib, cpu_seconds;
    bool is_limit;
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

std::vector<Row> bench_profile(const Options& options, const std::string& profile, std::FILE* table)
{
    fs::path folder = options.dir;
    Manifest manifest = read_manifest((folder / (profile + ".manifest")).string());
    std::string package = profile + ".pkg", zip = profile + ".zip";
    read_through((folder / package).string());
    read_through((folder / zip).string());
    std::string backend = inflater_of(options.vondrel);

    std::vector<Contestant> contestants = {
        {"Vondrel -d (" + backend + ")", "Vondrel", {options.vondrel, "-d", package}, profile, false, false},
        {"bsdtar -xf", "bsdtar", {"bsdtar", "-xf", "../" + zip}, "out-bsdtar", true, false},
        {"unzip -qo", "unzip", {"unzip", "-qo", zip, "-d", "out-unzip"}, "out-unzip", false, false},
        {"7z x (7zz)", "7z", {"7zz", "x", "-y", "-bd", "-oout-7z", zip}, "out-7z", false, false},
        {"limit: inflate in memory (" + backend + ")", "inflate (limit)",
         {options.limits, "inflate", package}, "", false, true},
        {"limit: write the files", "write (limit)", {options.limits, "write", package, "out-write"}, "out-write", false,
         true, false},
    };
    // The Windows builds under Wine, each run a new Windows process in the build's own prefix.
    if (!options.wine.empty()) {
        contestants.push_back({"Vondrel.exe -d under Wine (" + inflater_of(options.vondrel_exe) + ")", "Vondrel.exe",
                               {options.wine, options.vondrel_exe, "-d", package}, profile, false, false});
        contestants.push_back({"Vondrel.exe -d under Wine (zlib)", "Vondrel.exe (zlib)",
                               {options.wine, options.vondrel_exe_zlib, "-d", package}, profile, false, false});
    }
    if (!options.vondrel_zlib.empty()) {
        contestants.push_back({"Vondrel -d (zlib)", "Vondrel (zlib)", {options.vondrel_zlib, "-d", package}, profile,
                               false, false});
        contestants.push_back({"limit: inflate in memory (zlib)", "inflate zlib (limit)",
                               {options.limits, "inflate-zlib", package}, "", false, true});
    }

    size_t warm_bytes = options.warm ? manifest.bytes + manifest.bytes / 4 + (64u << 20) : 0;
    std::map<std::string, std::vector<Measure>> measures;
    for (int round = 0; round < options.runs; ++round) {
        for (size_t i = 0; i < contestants.size(); ++i) {
            const Contestant& contestant = contestants[(i + static_cast<size_t>(round)) % contestants.size()];
            if (!contestant.output.empty())
                fs::remove_all(folder / contestant.output);
            Measure measure = run(contestant, folder, warm_bytes);
            if (!contestant.output.empty()) {
                check_output(folder / contestant.output, manifest, round == 0 && contestant.same_bytes,
                             contestant.label);
                fs::remove_all(folder / contestant.output);
            }
            measures[contestant.label].push_back(measure);
            std::fprintf(stderr, "  %s round %d: %-40s %7.3f s  %6.1f MiB\n", profile.c_str(), round + 1,
                         contestant.label.c_str(), measure.seconds, measure.peak_mib);
        }
    }

    double mib = static_cast<double>(manifest.bytes) / (1 << 20);
    std::vector<Row> rows;
    for (const Contestant& contestant : contestants) {
        std::vector<double> seconds, peaks, cpu;
        for (const Measure& measure : measures[contestant.label]) {
            seconds.push_back(measure.seconds);
            peaks.push_back(measure.peak_mib);
            cpu.push_back(measure.cpu_seconds);
        }
        double typical = median(seconds);
        rows.push_back({contestant.key, contestant.label, mib / typical, typical,
                        *std::max_element(peaks.begin(), peaks.end()), median(cpu), contestant.reports_seconds});
    }

    const Row& ours = rows.front();
    std::fprintf(table, "\n**%s**: %zu files, %.0f MiB of output from a %.0f MiB package (%.2fx); median of %d runs\n\n",
                 profile.c_str(), manifest.files.size(), mib,
                 static_cast<double>(fs::file_size(folder / package)) / (1 << 20),
                 static_cast<double>(manifest.bytes) / static_cast<double>(fs::file_size(folder / package)),
                 options.runs);
    std::fprintf(table, "| Program | Time (s) | Output MiB/s | Vondrel's rate ÷ its rate | Peak memory (MiB) | CPU (s) |\n");
    std::fprintf(table, "|---|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        char ratio[32] = "—", peak[32] = "—", cpu[32] = "—";
        if (&row != &ours)
            std::snprintf(ratio, sizeof ratio, "%.2f", ours.mib_per_second / row.mib_per_second);
        if (!row.is_limit) {
            std::snprintf(peak, sizeof peak, "%.1f", row.peak_mib);
            std::snprintf(cpu, sizeof cpu, "%.2f", row.cpu_seconds);
        }
        std::fprintf(table, "| %s | %.3f | %.0f | %s | %s | %s |\n", row.label.c_str(), row.seconds,
                     row.mib_per_second, ratio, peak, cpu);
    }

    auto rate_of = [&](const std::string& key) {
        for (const Row& row : rows)
            if (row.key == key)
                return row.mib_per_second;
        return 0.0;
    };
    struct Target {
        const char* what;
        double value, goal;
    };
    std::vector<Target> targets;
    if (profile == "large") {
        targets = {{"rate vs bsdtar", ours.mib_per_second / rate_of("bsdtar"), 1.9},
                   {"rate vs unzip", ours.mib_per_second / rate_of("unzip"), 4.0}};
        if (backend == "libdeflate")
            targets.push_back({"wall time vs in-memory inflate (at most)", rate_of("inflate (limit)") / ours.mib_per_second,
                               1.5});
    } else {
        targets = {{"rate vs bsdtar", ours.mib_per_second / rate_of("bsdtar"), 1.7},
                   {"rate vs unzip", ours.mib_per_second / rate_of("unzip"), 2.2}};
    }
    if (profile == "large" && rate_of("Vondrel.exe (zlib)") > 0)
        targets.push_back({"Vondrel.exe under Wine, rate vs its zlib build",
                           rate_of("Vondrel.exe") / rate_of("Vondrel.exe (zlib)"), 1.8});
    targets.push_back({"peak memory MiB (at most)", ours.peak_mib, 8.0});
    std::fprintf(table, "\nTargets (%s):", profile.c_str());
    for (const Target& target : targets) {
        bool at_most = std::strstr(target.what, "at most") != nullptr;
        bool met = at_most ? target.value <= target.goal : target.value >= target.goal;
        std::fprintf(table, " %s %.2f (goal %s%.1f) %s;", target.what, target.value, at_most ? "≤" : "≥",
                     target.goal, met ? "met" : "NOT met");
    }
    std::fprintf(table, "\n");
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
}

void memory_check(const Options& options)
{
    fs::path folder = options.dir;
    std::string package = fs::path(options.memory_check).filename().string();
    std::string output = fs::path(package).stem().string();
    Manifest manifest = read_manifest((folder / (output + ".manifest")).string());
    fs::remove_all(folder / output);
    Measure measure =
        run({"Vondrel -d", "Vondrel", {options.vondrel, "-d", package}, output, false, false}, folder, 0);
    check_output(folder / output, manifest, false, "Vondrel");
    fs::remove_all(folder / output);
    std::printf("\n**%s** (%zu files, %.0f MiB of output): Vondrel -d took %.2f s, peak memory %.1f MiB "
                "(goal ≤8) %s\n",
                package.c_str(), manifest.files.size(), static_cast<double>(manifest.bytes) / (1 << 20),
                measure.seconds, measure.peak_mib, measure.peak_mib <= 8.0 ? "met" : "NOT met");
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--dir") options.dir = value;
        else if (flag == "--runs") options.runs = std::stoi(value);
        else if (flag == "--vondrel") options.vondrel = fs::absolute(value).string();
        else if (flag == "--vondrel-zlib") options.vondrel_zlib = fs::absolute(value).string();
        else if (flag == "--wine") options.wine = fs::absolute(value).string();
        else if (flag == "--vondrel-exe") options.vondrel_exe = fs::absolute(value).string();
        else if (flag == "--vondrel-exe-zlib") options.vondrel_exe_zlib = fs::absolute(value).string();
        else if (flag == "--limits") options.limits = fs::absolute(value).string();
        else if (flag == "--table") options.table = value;
        else if (flag == "--chart-data") options.chart_data = value;
        else if (flag == "--memory-check") options.memory_check = value;
        else if (flag == "--warm-memory") options.warm = value != "no";
        else if (flag == "--profiles") {
            std::istringstream list(value);
            for (std::string profile; std::getline(list, profile, ',');)
                options.profiles.push_back(profile);
        } else fail("unknown option " + flag);
    }
    if (argc % 2 == 0 || options.dir.empty() || options.vondrel.empty())
        fail("usage: see the top of run_benchmark.cpp");
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        Options options = parse(argc, argv);
        if (!options.memory_check.empty()) {
            memory_check(options);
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
        std::fclose(table);
        write_chart_data(options.chart_data, options.profiles, results);
        std::ifstream written(options.table);
        std::printf("%s", std::string(std::istreambuf_iterator<char>(written), {}).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run_benchmark: %s\n", error.what());
        return 1;
    }
}
