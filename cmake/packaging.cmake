# What `make install` and `make package` ship: the three programs, the viewer's desktop entry and
# its icon; the package is a Debian one (CPack's DEB generator), installed under /usr.
include(GNUInstallDirs)
install(TARGETS ovix-view ovix-camsim ovix-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/apps/view/ovix-view.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/apps/view/ovix-view.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovix)
set(CPACK_PACKAGE_VENDOR "Ovix")
set(CPACK_PACKAGE_CONTACT "Ovix maintainers <maintainers@ovix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live viewer for network cameras")
set(CPACK_PACKAGE_DESCRIPTION
    "ovix-view shows the live picture and sound of network cameras, one or a wall of them, with \
the camera's texts and region marks; it records AVI files, saves JPEG snapshots and turns the \
camera. ovix-camsim simulates such a camera; ovix-tool runs the viewer's codecs on files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the programs link are found by dpkg-shlibdeps; the font the drawing code looks
# up by name is not a linked library. xdg-open only opens a page's background picture.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
