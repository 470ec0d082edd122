# Run by CPack after the install into its staging folder and before the .deb is made: adds what
# only the Debian package carries. (Copied, not installed: an install would put the staging
# folder, which CPack still holds in DESTDIR, in front of the destination a second time.)
set(overrides "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_VONDREL_LINUX_SOURCE}/debian/lintian-overrides" "${overrides}/vondrel")
