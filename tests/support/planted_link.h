// Symbolic links that a test plants in a folder, made the way the host's own users would make them.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

enum class LinkTo { folder, file };

// Makes `at` a symbolic link to `target`, a relative path written with '/'. False with `why` set
// when this host does not let the test make one. Under Wine the link is a Unix symbolic link made
// from the Unix side: Wine's CreateSymbolicLinkW reports success and makes nothing.
bool plant_link(const std::filesystem::path& at, const std::string& target, LinkTo kind, std::string& why);

// Removes what stands at `at` (a planted link, or whatever replaced it) without following it, so that
// a scratch folder's removal never walks through a link.
void remove_planted(const std::filesystem::path& at);

}  // namespace testing_support
