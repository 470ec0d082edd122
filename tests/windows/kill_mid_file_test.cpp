// A run that is ended while a file is half written leaves neither the partial file nor a
// temporary behind, and an existing file of the same name stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// Starts the unpacker, waits until `watched` shows up in the output folder, and ends the process
// the hard way, as the system does when a console window is closed.
void kill_once_writing(const ScratchFolder& folder, const std::wstring& watched_prefix)
{
    std::wstring line = L"Vondrel -d pack01.pkg";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring program = fs::path(VONDREL_PROGRAM).wstring();
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               folder.path().wstring().c_str(), &startup, &process));
    bool seen = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < give_up &&
           WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        for (const std::wstring& name : files_in(folder / "pack01"))
            seen = seen || name.rfind(watched_prefix, 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(seen ? 200 : 2));
    }
    bool still_running = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    TerminateProcess(process.hProcess, 143);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(seen) << "the file never appeared";
    ASSERT_TRUE(still_running) << "the run ended before it could be interrupted";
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

}  // namespace
}  // namespace testing_support
