# add_archiver_library(<Name> SOURCES ... [LIBS ...])
# Builds one archiver library as a loadable module named <Name>.so in the program folder,
# exporting only what is marked ZT_EXPORT (the C functions of the library contract). Every name is recorded in
# the global property ZT_ARCHIVER_LIBRARIES, which the program and the tests read to build them first.
function(add_archiver_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ZT_PROGRAM_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY ZT_ARCHIVER_LIBRARIES ${name})
endfunction()
