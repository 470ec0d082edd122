// A seam for tests of the Windows output tree on systems that cannot make a reparse point (Wine
// has no junctions): extra attributes reported for a folder as if read from its open handle.
#pragma once

#include <cstddef>

namespace vondrel {

// Called with each folder's name (wide text, not NUL-terminated) as it is opened; returns
// attributes to add to the ones the handle reports. nullptr (the default) adds none.
using FolderAttributeSeam = unsigned long (*)(const wchar_t* name, size_t length);
void set_folder_attribute_seam(FolderAttributeSeam seam);

}  // namespace vondrel
