# Manual pages: the roff source gets the project's version, is compressed as
# Debian keeps manual pages, and is installed under share/man.
include(GNUInstallDirs)

# install_manual_page(SOURCE SECTION COMPONENT [LANGUAGE LANGUAGE]): SOURCE
# is NAME.SECTION in the calling folder, or NAME.LANGUAGE.SECTION for the page
# in LANGUAGE, which goes under share/man/LANGUAGE as NAME.SECTION; the page
# goes into the install component COMPONENT.
function(install_manual_page source section component)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "LANGUAGE" "")
    get_filename_component(name ${source} NAME)
    set(target manual_page_${name})
    set(folder ${CMAKE_INSTALL_MANDIR})
    set(built ${CMAKE_CURRENT_BINARY_DIR})
    if(arg_LANGUAGE)
        string(REPLACE ".${arg_LANGUAGE}.${section}" ".${section}" name ${name})
        set(target manual_page_${arg_LANGUAGE}_${name})
        set(folder ${CMAKE_INSTALL_MANDIR}/${arg_LANGUAGE})
        set(built ${CMAKE_CURRENT_BINARY_DIR}/${arg_LANGUAGE})
    endif()
    set(page ${built}/${name})
    configure_file(${source} ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND gzip -9 -n -c ${page} > ${page}.gz
        DEPENDS ${page}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${folder}/man${section} COMPONENT ${component})
endfunction()
