// Seams for tests of the Windows output tree: what the test system cannot do on its own (Wine has
// no junctions, its files always take the delete-pending mark, and it renames marked files).
#pragma once

#include <cstddef>

namespace vondrel {

// Called with each folder's name (wide text, not NUL-terminated) as it is opened; returns
// attributes to add to the ones the handle reports. nullptr (the default) adds none.
using FolderAttributeSeam = unsigned long (*)(const wchar_t* name, size_t length);
void set_folder_attribute_seam(FolderAttributeSeam seam);

// While `refuse` is set, marking a new file for deletion fails, as on a file system without it.
void refuse_delete_marks(bool refuse);

// While `refuse` is set, renaming a file that is marked for deletion fails, as on a system that
// does not allow it.
void refuse_renames_while_marked(bool refuse);

}  // namespace vondrel
