// Every text the setup tool shows or writes, in one place.
#pragma once

#include <string_view>

namespace vondset {

// The unpacker's file name, built from its two parts wherever the tool needs it.
inline constexpr std::wstring_view kUnpackerBaseName = L"Vondrel";
inline constexpr std::wstring_view kUnpackerExtension = L".exe";

inline constexpr std::wstring_view kApplicationTitle = L"Vondset";

// Window and control captions.
inline constexpr std::wstring_view kFormCaption = L"Vondrel环境设置工具";
inline constexpr std::wstring_view kInfoLabelCaption = L"检测到你的Vondrel.exe的版本为 ";
inline constexpr std::wstring_view kRegisterButtonCaption = L"注册Vondrel环境";
inline constexpr std::wstring_view kUnregisterButtonCaption = L"清除Vondrel环境";

// Message box texts.
inline constexpr std::wstring_view kUnpackerMissingBefore = L"请将程序放入";
inline constexpr std::wstring_view kUnpackerMissingAfter = L"目录内运行!";
inline constexpr std::wstring_view kNoVersionInformation = L"此文件没有版本信息!";
inline constexpr std::wstring_view kRegisterSucceeded = L"设置成功,您可以右击pkg文件选择解包了";
inline constexpr std::wstring_view kRegisterFailed = L"写入注册表时出错,请检查您是否有权限操作注册表!";
inline constexpr std::wstring_view kUnregisterSucceeded = L"清除Vondrel环境成功";
inline constexpr std::wstring_view kUnregisterFailed = L"删除注册表项时出错,请检查您是否有权限操作注册表!";

// Registry entries of the shell command.
inline constexpr std::wstring_view kStringType = L"REG_SZ";
inline constexpr std::wstring_view kExtensionKey = L"HKCR\\.pkg\\";
inline constexpr std::wstring_view kPackageClass = L"PKGFile";
inline constexpr std::wstring_view kClassKey = L"HKCR\\PKGFile\\";
inline constexpr std::wstring_view kClassDescription = L"PKG 文件";
inline constexpr std::wstring_view kVerbKey = L"HKCR\\PKGFile\\shell\\vondext\\";
inline constexpr std::wstring_view kVerbMenuText = L"用Vondrel解压";
inline constexpr std::wstring_view kCommandKey = L"HKCR\\PKGFile\\shell\\vondext\\command\\";

}  // namespace vondset
