// The programs the driver starts, as Wine names them. Their paths are written into a source file of
// the build tree, so that the driver's own files compile alike in a clone anywhere else.
#pragma once

namespace vondset_wine {

const wchar_t* vondset_program();
// Stand-ins for the unpacker with the file versions 4.5.6.7 and 65535.0.2.1.
const wchar_t* unpacker_stub_4567();
const wchar_t* unpacker_stub_65535();
// The real unpacker, when the build makes it (VONDSET_TESTS_WITH_UNPACKER).
const wchar_t* unpacker_program();

}  // namespace vondset_wine
