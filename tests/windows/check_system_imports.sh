#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that is not part of Windows itself: the release zip
# ships each program as one .exe, so the C++ runtime, winpthread, zlib and libdeflate must all be
# linked in.
# usage: check_system_imports.sh OBJDUMP PROGRAM.exe...
set -euo pipefail

objdump=$1
shift
system_dlls=(advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msimg32.dll msvcrt.dll ntdll.dll
             ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll windowscodecs.dll)
status=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || { echo "$program: no imports found (is it a Windows program?)"; status=1; }
  for dll in $imports; do
    if [[ " ${system_dlls[*]} " != *" ${dll,,} "* ]]; then
      echo "$program imports $dll, which Windows does not provide"
      status=1
    fi
  done
done
exit $status
