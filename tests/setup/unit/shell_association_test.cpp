// The shell command text and the register and unregister operations against a registry double.
#include <gtest/gtest.h>

#include "setup_doubles.h"
#include "shell_association.h"

namespace vondset_test {
namespace {

// Checks the shell command text and the register and unregister operations against the logging
// registry double. Register writes four default values, from the file-type mapping down to the
// command key. Unregister deletes the command key, then the verb key. Each operation stops at the
// first RegistryError and shows one failure message; otherwise it shows one success message.
// keys_after_writes predicts the registry from how many writes succeeded, including the shell key
// the double creates without a value.
TEST(BuildShellCommand, QuotesThePathAndThePlaceholder)
{
    const struct {
        std::wstring path;
        std::wstring command;
    } cases[] = {
        {L"C:\\Tools\\Vondrel.exe", L"\"C:\\Tools\\Vondrel.exe\" -d \"%1\""},
        {L"C:\\Program Files\\Tools\\Vondrel.exe", L"\"C:\\Program Files\\Tools\\Vondrel.exe\" -d \"%1\""},
        {L"C:\\Vondrel.exe", L"\"C:\\Vondrel.exe\" -d \"%1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_shell_command(c.path), c.command);
}

const std::wstring kRegisterSucceeded = L"设置成功,您可以右击pkg文件选择解包了";
const std::wstring kRegisterFailed = L"写入注册表时出错,请检查您是否有权限操作注册表!";
const std::wstring kUnregisterSucceeded = L"清除Vondrel环境成功";
const std::wstring kUnregisterFailed = L"删除注册表项时出错,请检查您是否有权限操作注册表!";

const std::vector<std::wstring> kRegisterWrites = {
    L"RegWrite HKCR\\.pkg\\ = PKGFile (REG_SZ)",
    L"RegWrite HKCR\\PKGFile\\ = PKG 文件 (REG_SZ)",
    L"RegWrite HKCR\\PKGFile\\shell\\vondext\\ = 用Vondrel解压 (REG_SZ)",
    L"RegWrite HKCR\\PKGFile\\shell\\vondext\\command\\ = \"C:\\Program Files\\Tools\\Vondrel.exe\" -d \"%1\" (REG_SZ)",
};
const std::vector<std::wstring> kUnregisterRemovals = {
    L"RegDelete HKCR\\PKGFile\\shell\\vondext\\command\\",
    L"RegDelete HKCR\\PKGFile\\shell\\vondext\\",
};

using Keys = std::map<std::wstring, std::optional<std::wstring>>;

// Each key as the four writes leave it, in the order written.
const std::vector<std::pair<std::wstring, std::optional<std::wstring>>> kWrittenKeys = {
    {L"HKCR\\.pkg\\", L"PKGFile"},
    {L"HKCR\\PKGFile\\", L"PKG 文件"},
    {L"HKCR\\PKGFile\\shell\\", std::nullopt},
    {L"HKCR\\PKGFile\\shell\\vondext\\", L"用Vondrel解压"},
    {L"HKCR\\PKGFile\\shell\\vondext\\command\\", L"\"C:\\Program Files\\Tools\\Vondrel.exe\" -d \"%1\""},
};

// The keys that exist after the first `writes` writes.
Keys keys_after_writes(size_t writes)
{
    // The third write also creates the shell key on its path, so 0 to 4 writes leave 0, 1, 2, 4
    // and 5 keys.
    const size_t keys_per_writes[] = {0, 1, 2, 4, 5};
    return Keys(kWrittenKeys.begin(), kWrittenKeys.begin() + static_cast<std::ptrdiff_t>(keys_per_writes[writes]));
}

class ShellAssociation : public ::testing::Test {
protected:
    CallLog log;
    RegistryDouble registry{log};
    PlatformDouble platform{log, registry};
    const std::wstring exe_path = L"C:\\Program Files\\Tools\\Vondrel.exe";

    // Each operation ends with exactly one message box, after its registry calls.
    std::vector<std::wstring> expected_log(std::vector<std::wstring> calls, const std::wstring& message)
    {
        calls.push_back(L"message_box " + message);
        return calls;
    }
};

TEST_F(ShellAssociation, RegisterWritesTheFourEntriesInOrderThenReportsSuccess)
{
    register_association(registry, platform, exe_path);
    EXPECT_EQ(log, expected_log(kRegisterWrites, kRegisterSucceeded));
    EXPECT_EQ(registry.keys, keys_after_writes(4));
}

TEST_F(ShellAssociation, FailedWriteSkipsTheRestKeepsWhatWasWrittenAndReportsTheError)
{
    for (int failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        CallLog failing_log;
        RegistryDouble failing_registry{failing_log};
        PlatformDouble failing_platform{failing_log, failing_registry};
        // fail_at counts calls on this registry from 0, so the write with that index throws. A
        // fresh registry each round keeps the count from carrying over.
        failing_registry.fail_at = failing;

        register_association(failing_registry, failing_platform, exe_path);

        // The failing write is logged before it throws, so it counts among the attempted calls.
        const std::vector<std::wstring> attempted(kRegisterWrites.begin(), kRegisterWrites.begin() + failing + 1);
        EXPECT_EQ(failing_log, expected_log(attempted, kRegisterFailed));
        EXPECT_EQ(failing_registry.keys, keys_after_writes(static_cast<size_t>(failing)));
    }
}

// What register then unregister leave: the class mapping, its description and the empty shell key.
Keys keys_after_unregister()
{
    // The third write created the shell key on its path, and unregister never deletes it, so it
    // stays with no value.
    Keys keys = keys_after_writes(2);
    keys.emplace(L"HKCR\\PKGFile\\shell\\", std::nullopt);
    return keys;
}

// The double refuses to delete a key that has subkeys, so the command key must go before the verb
// key.
TEST_F(ShellAssociation, UnregisterRemovesTheVerbDeeperKeyFirstAndKeepsTheClass)
{
    register_association(registry, platform, exe_path);
    log.clear();
    unregister_association(registry, platform);
    EXPECT_EQ(log, expected_log(kUnregisterRemovals, kUnregisterSucceeded));
    EXPECT_EQ(registry.keys, keys_after_unregister());
}

TEST_F(ShellAssociation, FailedRemovalSkipsTheRestAndReportsTheError)
{
    register_association(registry, platform, exe_path);
    log.clear();
    // Call indexes 0 to 3 went to the four writes, and a failed call still uses up its index.
    registry.fail_at = 4;  // the first removal, after the four writes
    unregister_association(registry, platform);
    EXPECT_EQ(log, expected_log({kUnregisterRemovals[0]}, kUnregisterFailed));
    EXPECT_EQ(registry.keys, keys_after_writes(4));

    log.clear();
    // The first try's failed delete used index 4, so the next try's command delete is 5 and its
    // verb delete is 6. The command key goes, but the verb key stays.
    registry.fail_at = 6;  // the second removal of the next try
    unregister_association(registry, platform);
    EXPECT_EQ(log, expected_log(kUnregisterRemovals, kUnregisterFailed));
    Keys verb_without_command = keys_after_writes(4);
    verb_without_command.erase(L"HKCR\\PKGFile\\shell\\vondext\\command\\");
    EXPECT_EQ(registry.keys, verb_without_command);
}

TEST_F(ShellAssociation, RegisterAndUnregisterCanBeRepeated)
{
    // The second round writes over the keys the first unregister left and ends in the same state,
    // so neither operation needs an empty registry.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        log.clear();
        register_association(registry, platform, exe_path);
        EXPECT_EQ(log, expected_log(kRegisterWrites, kRegisterSucceeded));
        EXPECT_EQ(registry.keys, keys_after_writes(4));
        log.clear();
        unregister_association(registry, platform);
        EXPECT_EQ(log, expected_log(kUnregisterRemovals, kUnregisterSucceeded));
        EXPECT_EQ(registry.keys, keys_after_unregister());
    }
}

}  // namespace
}  // namespace vondset_test
