# Run at install time: writes the desktop entry, the Dolphin service menu and the Nemo actions with
# the helper's absolute path as installed (the prefix may change at install time, e.g.
# cmake --install --prefix ~/.local), then refreshes the MIME and desktop databases of a direct
# install. A package build (DESTDIR set) leaves the databases to the package system's triggers.
# Expects VONDREL_LINUX_SOURCE, VONDREL_LINUX_BINARY and VONDREL_BINDIR from the install(CODE)
# before it.

# One Exec argument as the Desktop Entry rules quote it (double quotes; ", `, $ and \ escaped),
# then with the backslashes escaped once more for the key file's string value. A % would have to
# be doubled, but GIO looks for the program under the doubled name and drops the entry, so a path
# with a % is refused, as are control characters, which a key file value cannot hold.
function(desktop_exec_argument text out_var)
  if(text MATCHES "[\n\r\t%]")
    message(FATAL_ERROR "Cannot install the desktop files: the path \"${text}\" holds a % or a control "
                        "character, which desktop launchers cannot take in a program's path")
  endif()
  string(REPLACE [[\]] [[\\]] text "${text}")
  string(REPLACE [["]] [[\"]] text "${text}")
  string(REPLACE [[`]] [[\`]] text "${text}")
  string(REPLACE [[$]] [[\$]] text "${text}")
  set(text "\"${text}\"")
  string(REPLACE [[\]] [[\\]] text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

if(IS_ABSOLUTE "${VONDREL_BINDIR}")
  set(helper "${VONDREL_BINDIR}/vondrel-extract")
else()
  set(helper "${CMAKE_INSTALL_PREFIX}/${VONDREL_BINDIR}/vondrel-extract")
endif()
desktop_exec_argument("${helper}" EXTRACT_COMMAND)

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# KIO trusts a service menu outside the system's folders only when it is executable; in a package
# (under /usr) it is an ordinary data file.
if("$ENV{DESTDIR}" STREQUAL "")
  set(service_menu_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(service_menu_permissions "")
endif()

# install_desktop_file(TEMPLATE FOLDER NAME [permissions...]): the template with the helper's
# command filled in, installed as FOLDER/NAME under the prefix.
function(install_desktop_file template folder name)
  # One folder per destination, so that installs into two places at once do not share files.
  string(MD5 destination "${root}")
  set(generated "${VONDREL_LINUX_BINARY}/desktop-files/${destination}/${folder}/${name}")
  configure_file("${VONDREL_LINUX_SOURCE}/${template}" "${generated}" @ONLY)
  # file(INSTALL) puts DESTDIR in front of the destination itself.
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${folder}" TYPE FILE FILES "${generated}" ${ARGN})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${folder}/${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

install_desktop_file(vondrel.desktop.in share/applications vondrel.desktop)
install_desktop_file(vondrel-dolphin.desktop.in share/kio/servicemenus vondrel.desktop ${service_menu_permissions})
install_desktop_file(vondrel-extract-here.nemo_action.in share/nemo/actions vondrel-extract-here.nemo_action)
install_desktop_file(vondrel-extract-to.nemo_action.in share/nemo/actions vondrel-extract-to.nemo_action)

if("$ENV{DESTDIR}" STREQUAL "")
  find_program(update_mime_database update-mime-database)
  find_program(update_desktop_database update-desktop-database)
  if(update_mime_database)
    message(STATUS "Updating the MIME database in ${root}/share/mime")
    execute_process(COMMAND "${update_mime_database}" "${root}/share/mime" COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(WARNING "update-mime-database not found: run it on ${root}/share/mime to make .pkg known")
  endif()
  if(update_desktop_database)
    execute_process(COMMAND "${update_desktop_database}" "${root}/share/applications" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
