# libdeflate for the MinGW-w64 build. Debian ships no Windows build of it, so its Debian source
# package is fetched into the build tree with apt (scripts/fetch-debian-source.sh) and built with
# the cross compiler, through the library's own makefile, as a static library that is linked
# into the program. Sets LIBDEFLATE_INCLUDE_DIR and LIBDEFLATE_LIBRARY (a target) when it can;
# leaves them unset, and says why, when the source package cannot be had.
set(debian_source_dir ${CMAKE_BINARY_DIR}/debian-source)
file(GLOB libdeflate_header ${debian_source_dir}/libdeflate-*/libdeflate.h)
if(NOT libdeflate_header)
  message(STATUS "Fetching Debian's libdeflate source package into ${debian_source_dir}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh libdeflate ${debian_source_dir}
                  RESULT_VARIABLE fetch_status)
  file(GLOB libdeflate_header ${debian_source_dir}/libdeflate-*/libdeflate.h)
endif()

if(libdeflate_header)
  list(GET libdeflate_header 0 libdeflate_header)
  get_filename_component(libdeflate_source ${libdeflate_header} DIRECTORY)
  # The makefile names a MinGW static library libdeflatestatic.lib. The zlib decompressor and,
  # for a, the compressor are needed.
  set(libdeflate_archive ${libdeflate_source}/libdeflatestatic.lib)
  add_custom_command(OUTPUT ${libdeflate_archive}
                     COMMAND make -C ${libdeflate_source} CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR}
                             DISABLE_GZIP=1 libdeflatestatic.lib
                     COMMENT "Building libdeflate from Debian's source package with MinGW-w64")
  add_custom_target(libdeflate_mingw_archive DEPENDS ${libdeflate_archive})
  add_library(libdeflate_mingw STATIC IMPORTED GLOBAL)
  set_target_properties(libdeflate_mingw PROPERTIES IMPORTED_LOCATION ${libdeflate_archive})
  add_dependencies(libdeflate_mingw libdeflate_mingw_archive)
  set(LIBDEFLATE_INCLUDE_DIR ${libdeflate_source})
  set(LIBDEFLATE_LIBRARY libdeflate_mingw)
else()
  message(WARNING "Debian's libdeflate source package could not be fetched (see above); "
                  "this Windows build inflates with zlib instead")
endif()
