// IEnumFORMATETC over a fixed list of formats, as IDataObject::EnumFormatEtc hands out.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <vector>

namespace vondview {

// A new enumerator (one reference) over a copy of `formats`; nullptr when out of memory. The
// formats carry no target device (ptd is null).
IEnumFORMATETC* make_format_enumerator(std::vector<FORMATETC> formats);

}  // namespace vondview
