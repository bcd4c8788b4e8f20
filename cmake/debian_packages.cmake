# The two Debian packages, both made by one cpack -G DEB in the build folder:
# tavik-smart-update, the program and its tools (component program), and
# tavik-smart-update-demo, the virtual device runner for trying the program
# without a device (component demo). Only the demo needs umockdev. Each holds
# what Debian asks of a package (lintian checks it): stripped executables, a
# machine-readable copyright file, a changelog, and a description with a
# summary line and a long part.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME tavik-smart-update)
set(CPACK_PACKAGE_VENDOR "Tavik")
set(CPACK_PACKAGE_CONTACT "Tavik Smart Update developers <support@example.com>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision makes the packages non-native, whose changelog Debian
# names changelog.Debian.gz; 1 is the first packaging of each version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Stripped in the package only: the build tree keeps its debug information.
set(CPACK_STRIP_FILES ON)

# Each package's description starts with its own summary line; a common
# CPACK_PACKAGE_DESCRIPTION_SUMMARY would come first in both.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tavik-smart-update)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Updates a road-radar device's camera database, voice prompts and firmware
Tavik Smart Update writes the camera database, the voice prompts and the
firmware into a road-radar device attached over USB in DFU mode (DFU 1.1
with the DfuSe extensions). It finds the update files in a folder, checks
them against the device's memory before anything is erased, then erases
and writes each file with a progress bar in its window.
.
The package also holds tavik-dfu-info, which checks update files on the
command line, a udev rule that gives the person at the machine access to
the device, and a desktop entry that opens update files.")
# Wayland sessions get a native window rather than XWayland, and Qt's own
# translations give the boxes' buttons and the folder chooser the session's
# language.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME tavik-smart-update-demo)
set(CPACK_DEBIAN_DEMO_DESCRIPTION "Virtual DFU device for trying Tavik Smart Update without a device
tavik-virtual-device runs a program with a virtual road-radar device in DFU
mode on a umockdev mock USB bus. Updating a real device does not need it.")
# The runner preloads umockdev's library into the programs it runs.
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS umockdev)
include(CPack)
cpack_add_component(demo DEPENDS program)

# The changelog has one entry, for the version packaged, dated when the build
# was configured (or at SOURCE_DATE_EPOCH, for a reproducible package).
set(debianVersion ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
string(TIMESTAMP changelogDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${PROJECT_BINARY_DIR}/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/app/install/changelog.Debian.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9 -n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog}
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
foreach(component IN ITEMS program demo)
    string(TOUPPER ${component} componentVariable)
    set(docFolder ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${componentVariable}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/app/install/copyright ${changelog}.gz
            DESTINATION ${docFolder} COMPONENT ${component})
endforeach()
