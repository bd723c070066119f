# The Debian packages: `cpack -G DEB` in a build tree (scripts/package.sh
# does it with a release build). They hold what `cmake --install` installs,
# split as Debian splits a tool from its window, so that a machine without
# a desktop pulls in no window toolkit:
# - tavrix-update (component program): the program, the udev rule, the man
#   page, the completion, the station's systemd unit, its start and its
#   configuration;
# - tavrix-update-gui (component gui): the window program, its desktop
#   entry and icons and the AppStream metadata, at the same version.
# Each has the Debian documents added here. Tests, benchmarks and the
# simulated library have no install rules, so they stay out of both.
if(WIN32 OR NOT TARGET tavrix-update)
    return()
endif()

include(GNUInstallDirs)
set(tavrix_debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/com.tavrix.update.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)

# The headless station, for machines without a seat. Installed but not
# enabled: nothing in the package enables or starts it (systemctl enable
# --now tavrix-station does). It opens the units through libusb.
if(TARGET tavrix_libusb)
    set(TAVRIX_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE PATH
        "Where cmake --install puts tavrix-station.service")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/tavrix-station.service
        DESTINATION ${TAVRIX_SYSTEMD_UNIT_DIR})
    # Its settings: a conffile, read by the start at every (re)start.
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/systemd/tavrix-station-start
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tavrix-update)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/station.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/tavrix-update)
    # Where the station's images go: readable by the service's user.
    install(DIRECTORY DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/tavrix-update/images)
endif()

# Debian keeps the copyright and the changelog (compressed, with no time
# stamp, so that the package is reproducible) in the package's doc folder.
set(tavrix_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${tavrix_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${tavrix_debian_dir}/changelog > ${tavrix_changelog_gz}
    DEPENDS ${tavrix_debian_dir}/changelog
    VERBATIM)
add_custom_target(tavrix_changelog ALL DEPENDS ${tavrix_changelog_gz})
install(FILES ${tavrix_debian_dir}/copyright ${tavrix_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrix-update)
if(TARGET tavrix-update-window)
    install(FILES ${tavrix_debian_dir}/copyright ${tavrix_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrix-update-gui COMPONENT gui)
    install(FILES ${tavrix_debian_dir}/tavrix-update-gui.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavrix-update-gui COMPONENT gui)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
if(TARGET tavrix-update-window)
    list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_PACKAGE_NAME tavrix-update)
set(CPACK_PACKAGE_VENDOR Tavrix)
set(CPACK_PACKAGE_CONTACT "Tavrix <support@tavrix.com>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tavrix.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tavrix-update)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "firmware updater for Tavrix USB devices\n\
Tavrix Update carries one firmware image inside itself. It finds the\n\
device, switches it into its bootloader, checks that the image suits the\n\
device and is not older than what it runs, writes the flash page by page\n\
with a check of every page, and restarts the device.\n\
.\n\
This package runs it in the terminal, and as a station that updates each\n\
unit plugged in, also as a system service. A simulated device\n\
(--simulate) lets anyone try it without hardware. A udev rule lets the\n\
user at the seat open the device without root. The window is in\n\
tavrix-update-gui.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA
    ${tavrix_debian_dir}/postinst ${tavrix_debian_dir}/prerm ${tavrix_debian_dir}/postrm
    ${tavrix_debian_dir}/conffiles)

set(CPACK_DEBIAN_GUI_PACKAGE_NAME tavrix-update-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "tavrix-update (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_GUI_DESCRIPTION "firmware updater for Tavrix USB devices - window\n\
Tavrix Update carries one firmware image inside itself and writes it to a\n\
Tavrix USB device, checking every page.\n\
.\n\
This package adds its Qt window, which tavrix-update opens when a display\n\
is there, with its desktop entry, icons and AppStream metadata.")

include(CPack)
