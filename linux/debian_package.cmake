# make deb: vondrel_VERSION_amd64.deb from the install rules, with Depends: computed by
# dpkg-shlibdeps from the libraries the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vondrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Vondrel developers <maintainers@users.noreply.c-seed-069a2464.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps adds libfuse3-3 (the mount links it) to these; fusermount3, which mounts and
# unmounts for the mount, comes with fuse3, which no library link names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fuse3")
# Failures are shown through notify-send; without it a dialog or stderr has to do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libnotify-bin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpacker for .pkg game packages")
set(CPACK_PACKAGE_DESCRIPTION
    "Vondrel recreates every file of a .pkg game package under a folder named\n\
after it, checking every record and block of the package on the way: a\n\
damaged entry is reported and skipped, and nothing is written outside the\n\
output folder.\n\
.\n\
Vondrel mount shows a package as a read-only folder (through FUSE), reading\n\
only the blocks that are read.\n\
.\n\
The package also registers the game package type and adds an Extract here\n\
command for it to desktop file managers (through the desktop entry, a\n\
Dolphin service menu and a Nemo action), and an Open as folder action.")
# The generator installs with DESTDIR under this prefix, so the desktop files, written at install
# time, name /usr/bin/vondrel-extract.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The lintian overrides belong to the package only, not to an install of the build.
set(CPACK_VONDREL_LINUX_SOURCE ${CMAKE_CURRENT_SOURCE_DIR})  # CPack passes on only CPACK_ names
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian_package_extras.cmake)
set(CPACK_STRIP_FILES ON)
include(CPack)
