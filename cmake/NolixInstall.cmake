# cmake --install: the program directory and what programs need to use the client library.
#
#   <prefix>/bin/                   the program directory: nolix with its schema vkgateway.xsd (the gateway
#                                   also keeps nolix.xml, gammurc and nolix.log here), nolixsc, the desktop
#                                   tools, nolix_send, and libnolixc.so (the tools load it from beside
#                                   themselves)
#   <prefix>/include/nolixc/        nolixc.h
#   <prefix>/lib/pkgconfig/         nolixc.pc, written at install time for the prefix installed to

set(nolix_program_dir bin)

set(nolix_installed_programs)
foreach(program nolix nolixsc nolix_send nolixctrl dorvuConf)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${nolix_program_dir})
        list(APPEND nolix_installed_programs ${program})
    endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/gateway/vkgateway.xsd DESTINATION ${nolix_program_dir})

install(TARGETS nolixc LIBRARY DESTINATION ${nolix_program_dir})
install(FILES ${PROJECT_SOURCE_DIR}/nolixc/nolixc.h DESTINATION include/nolixc)

install(CODE "
    set(nolix_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(nolix_program_dir ${nolix_program_dir})
    set(PROJECT_VERSION ${PROJECT_VERSION})
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/nolixc.pc.in\" \"${PROJECT_BINARY_DIR}/nolixc.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/nolixc.pc DESTINATION lib/pkgconfig)

# The client library's install test installs everything above.
add_dependencies(nolixc_CClient_test ${nolix_installed_programs})
