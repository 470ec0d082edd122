// A run that is ended while a file is half written leaves neither the partial file nor a
// temporary behind, and an existing file of the same name stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "built_files.h"
#include "package_writer.h"
#include "scratch_folder.h"

namespace testing_support {
namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::Entry;
using pkgwriter::Package;

// A gigabyte of zeros in one entry: a tiny package that takes seconds to write.
Bytes slow_package()
{
    Block zeros = Block::compressed(Bytes(1u << 20, 0), 9);
    Package package;
    package.entries.push_back(Entry{"big.bin", std::vector<Block>(1024, zeros)});
    return package.build();
}

std::vector<std::wstring> files_in(const fs::path& folder)
{
    std::vector<std::wstring> names;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(folder, ignored))
        names.push_back(item.path().filename().wstring());
    return names;
}

// Starts `program` with the command line `line` in `folder`, waits until `seen` says the moment
// has come, and ends the process the hard way, as the system does when a console window is closed.
void kill_once(const ScratchFolder& folder, const char* program_path, std::wstring line,
               const std::function<bool()>& seen_now)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring program = fs::path(program_path).wstring();
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               folder.path().wstring().c_str(), &startup, &process));
    bool seen = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < give_up &&
           WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        seen = seen_now();
        std::this_thread::sleep_for(std::chrono::milliseconds(seen ? 200 : 2));
    }
    bool still_running = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    TerminateProcess(process.hProcess, 143);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(seen) << "the moment to end it never came";
    ASSERT_TRUE(still_running) << "the run ended before it could be interrupted";
}

// Kills the unpacker once a name starting with `watched_prefix` shows up in its output folder.
void kill_once_writing(const ScratchFolder& folder, const std::wstring& watched_prefix)
{
    kill_once(folder, built_program(), L"Vondrel -d pack01.pkg", [&] {
        for (const std::wstring& name : files_in(folder / "pack01"))
            if (name.rfind(watched_prefix, 0) == 0)
                return true;
        return false;
    });
}

TEST(KilledMidFile, NewFileIsRemoved)
{
    ScratchFolder folder;
    folder.write("pack01.pkg", slow_package());
    kill_once_writing(folder, L"big.bin");
    EXPECT_TRUE(files_in(folder / "pack01").empty());
}

TEST(KilledMidFile, ExistingFileStaysAndTheTemporaryGoes)
{
    ScratchFolder folder;
    folder.write("pack01.pkg", slow_package());
    folder.write("pack01/big.bin", pkgwriter::bytes_of("precious"));
    kill_once_writing(folder, L".vondrel-");
    EXPECT_EQ(files_in(folder / "pack01"), std::vector<std::wstring>{L"big.bin"});
    EXPECT_EQ(read_file(folder / "pack01/big.bin"), pkgwriter::bytes_of("precious"));
}

TEST(KilledMidFile, EveryFileInFlightGoesAndTheExistingOneStays)
{
    ScratchFolder folder;
    folder.write("pack01/a/existing.txt", pkgwriter::bytes_of("precious"));
    std::vector<std::string> in_flight;
    kill_once(folder, hold_files_program(), L"hold_files_in_flight pack01 a\\existing.txt a\\b\\new.txt c\\new.txt",
              [&] {
                  if (!fs::exists(folder / "ready"))
                      return false;
                  in_flight = list_tree(folder / "pack01");
                  return true;
              });
    // Three files were there while the helper ran: two new ones and a temporary beside the
    // existing file, each marked for deletion.
    EXPECT_EQ(in_flight.size(), 7u) << ::testing::PrintToString(in_flight);
    EXPECT_EQ(list_tree(folder / "pack01"), (std::vector<std::string>{"a/", "a/b/", "a/existing.txt", "c/"}));
    EXPECT_EQ(read_file(folder / "pack01/a/existing.txt"), pkgwriter::bytes_of("precious"));
}

}  // namespace
}  // namespace testing_support
