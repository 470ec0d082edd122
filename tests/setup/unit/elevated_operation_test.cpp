// The elevated copy of the tool: how the window names its operation and owner on the copy's
// command line, and what the copy does with it.
#include <gtest/gtest.h>

#include <sstream>

#include "elevated_operation.h"
#include "setup_doubles.h"

namespace vondset_test {
namespace {

// The copy's parameters as its command line hands them back, split at the spaces.
std::vector<std::wstring> split(const std::wstring& parameters)
{
    std::vector<std::wstring> arguments;
    std::wistringstream in(parameters);
    // Extraction with >> skips runs of whitespace, so an empty parameter string gives no arguments
    // and doubled spaces never give empty arguments.
    for (std::wstring argument; in >> argument;)
        arguments.push_back(argument);
    return arguments;
}

TEST(ElevatedRequest, SurvivesTheCommandLineForEitherOperationAndAnyOwner)
{
    for (Operation operation : {Operation::register_association, Operation::unregister_association}) {
        // Owners cover zero, a small value, the largest 32-bit value and the largest uintptr_t, so
        // the round trip must keep every bit of a pointer-sized owner.
        for (uintptr_t owner : {uintptr_t{0}, uintptr_t{0x10046}, uintptr_t{0xFFFFFFFF}, UINTPTR_MAX}) {
            const std::wstring parameters = elevated_parameters({operation, owner});
            SCOPED_TRACE(std::string(parameters.begin(), parameters.end()));
            const std::optional<ElevatedRequest> request = elevated_request(split(parameters));
            ASSERT_TRUE(request.has_value());
            EXPECT_EQ(request->operation, operation);
            EXPECT_EQ(request->owner, owner);
        }
    }
}

TEST(ElevatedRequest, AnyOtherCommandLineOpensTheWindow)
{
    const std::vector<std::vector<std::wstring>> command_lines = {
        {}, {L"register"}, {L"/REGISTER", L"5"}, {L"/registerx"}, {L"-d", L"/register"}, {L""},
    };
    for (const auto& arguments : command_lines)
        EXPECT_FALSE(elevated_request(arguments).has_value()) << arguments.size() << " arguments";
}

TEST(ElevatedRequest, OwnerThatIsNotADecimalNumberMeansNone)
{
    // An owner that is empty, has letters, is negative, is hexadecimal or overflows uintptr_t
    // still gives a request, with owner 0.
    for (const wchar_t* owner : {L"", L"12ab", L"-5", L"0x10", L"99999999999999999999999"})
        EXPECT_EQ(elevated_request({L"/register", owner})->owner, 0u) << std::wstring(owner).size();
    // With no owner argument at all the request still parses, again with owner 0.
    EXPECT_EQ(elevated_request({L"/unregister"})->owner, 0u);
}

class ElevatedCopy : public ::testing::Test {
protected:
    CallLog log;
    // The registry double is declared before the platform double that takes it, so it is built
    // first.
    RegistryDouble registry{log};
    PlatformDouble platform{log, registry};
};

TEST_F(ElevatedCopy, RegistersTheUnpackerBesideItselfAndReportsSuccess)
{
    platform.folder = L"D:\\Program Files\\Vondrel";
    EXPECT_EQ(run_elevated_request(Operation::register_association, platform), 0);
    // The command joins platform.folder and the unpacker's name, quoting both paths so the space
    // in the folder survives.
    EXPECT_EQ(registry.keys.at(L"HKCR\\PKGFile\\shell\\vondext\\command\\"),
              L"\"D:\\Program Files\\Vondrel\\Vondrel.exe\" -d \"%1\"");
    EXPECT_EQ(platform.message_boxes, std::vector<std::wstring>{L"设置成功,您可以右击pkg文件选择解包了"});
    EXPECT_EQ(std::count(log.begin(), log.end(), L"file_exists Vondrel.exe"), 0)
        << "the copy's working directory is the system's choice, so the window's check is not repeated";
}

TEST_F(ElevatedCopy, FailedWriteReportsTheErrorAndEndsWithStatusOne)
{
    // The registry double is set to fail at step 2, so the write fails and must turn into status 1
    // with the error box.
    registry.fail_at = 2;
    EXPECT_EQ(run_elevated_request(Operation::register_association, platform), 1);
    EXPECT_EQ(platform.message_boxes, std::vector<std::wstring>{L"写入注册表时出错,请检查您是否有权限操作注册表!"});
}

TEST_F(ElevatedCopy, UnregistersAndReportsEitherOutcome)
{
    // The fixture keeps its state across calls, so three boxes collect in order.
    EXPECT_EQ(run_elevated_request(Operation::unregister_association, platform), 1) << "nothing is registered";
    ASSERT_EQ(run_elevated_request(Operation::register_association, platform), 0);
    EXPECT_EQ(run_elevated_request(Operation::unregister_association, platform), 0);
    // The whole vondext key is gone after unregistering, not only its command subkey.
    EXPECT_FALSE(registry.keys.contains(L"HKCR\\PKGFile\\shell\\vondext\\"));
    EXPECT_EQ(platform.message_boxes,
              (std::vector<std::wstring>{L"删除注册表项时出错,请检查您是否有权限操作注册表!",
                                         L"设置成功,您可以右击pkg文件选择解包了", L"清除Vondrel环境成功"}));
}

}  // namespace
}  // namespace vondset_test
