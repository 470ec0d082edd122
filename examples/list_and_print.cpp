// The library's whole reading path: open a package, list its entries, print one entry's content.
// usage: list_and_print PACKAGE [ENTRY_NAME]
#include <cstdio>
#include <memory>
#include <vector>

#include <vondrel/package.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_and_print PACKAGE [ENTRY_NAME]\n");
        return 2;
    }
    std::unique_ptr<vondrel::api::Package> package;
    // Opens the package with default options.
    vondrel::api::Error error = vondrel::api::Package::open(argv[1], {}, package);
    if (!error.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    for (const vondrel::api::Entry& entry : package->entries())
        std::printf("%10llu  %s\n", static_cast<unsigned long long>(entry.size), entry.name.c_str());
    // Faults are printed after the listing. When no entry name is given, any fault makes the exit
    // status 1.
    for (const vondrel::api::Error& fault : package->faults())
        std::fprintf(stderr, "%s: %s\n", argv[1], fault.message().c_str());
    if (argc < 3)
        return package->faults().empty() ? 0 : 1;

    // The first entry whose name equals the argument exactly is printed. Later entries with the
    // same name are never reached.
    for (const vondrel::api::Entry& entry : package->entries()) {
        if (entry.name != argv[2])
            continue;
        std::vector<uint8_t> content;
        // Content is read by the entry's number, not by its name.
        error = package->read(entry.number, content);
        if (!error.ok()) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
            return 1;
        }
        // The content goes to standard output as raw bytes, with no newline added.
        std::fwrite(content.data(), 1, content.size(), stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: no entry is named \"%s\"\n", argv[1], argv[2]);
    return 1;
}
