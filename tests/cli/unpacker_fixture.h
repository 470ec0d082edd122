// Runs the built Vondrel program in a fresh scratch folder.
#pragma once

#include <gtest/gtest.h>

#include "package_writer.h"
#include "run_program.h"
#include "scratch_folder.h"

namespace testing_support {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using pkgwriter::Entry;
using pkgwriter::Package;

class UnpackerTest : public ::testing::Test {
protected:
    ScratchFolder folder;

    ProgramRun run(const std::vector<std::string>& arguments)
    {
        return run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path());
    }

    ProgramRun unpack(const Package& package, const std::string& file_name = "pack01.pkg")
    {
        folder.write(file_name, package.build());
        return run({"-d", file_name});
    }

    Bytes extracted(const std::string& relative) const { return read_file(folder / relative); }
};

// An entry of one compressed block holding `text`.
inline Entry text_entry(const std::string& name, const std::string& text)
{
    return Entry{name, {Block::compressed(bytes_of(text))}};
}

}  // namespace testing_support
