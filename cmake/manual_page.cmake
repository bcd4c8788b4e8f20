# Manual pages: the roff source gets the project's version, is compressed as
# Debian keeps manual pages, and is installed under share/man.
include(GNUInstallDirs)

# install_manual_page(SOURCE SECTION COMPONENT): SOURCE is NAME.SECTION in the
# calling folder; the page goes into the install component COMPONENT.
function(install_manual_page source section component)
    get_filename_component(name ${source} NAME)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
    configure_file(${source} ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND gzip -9 -n -c ${page} > ${page}.gz
        DEPENDS ${page}
        VERBATIM)
    add_custom_target(manual_page_${name} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
endfunction()
