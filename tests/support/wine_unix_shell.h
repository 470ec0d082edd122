// The Unix side of a Windows test that runs under Wine: Unix paths of Windows files, and shell
// commands run there (to make what Windows programs cannot, such as a Unix symbolic link, or to
// watch a program through a terminal).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Whether this process runs under Wine.
bool under_wine();

// The Unix path of a Windows path under Wine; empty elsewhere or when it has none.
std::string unix_path(const std::filesystem::path& path);

// A Windows path as the Unix side spells it, in UTF-8 (as Wine reads a command line there).
std::string utf8_path(const std::filesystem::path& path);

// `text` single-quoted for the shell.
std::string shell_quoted(const std::string& text);

// Runs `command` with /bin/sh on the Unix side and waits until it is done. False with `why` set
// unless it ended with status 0. Wine runs Unix programs but gives no handle to wait on, so the
// shell reports its status in a file of its own.
bool run_unix_shell(const std::string& command, std::string& why);

}  // namespace testing_support
