# Manual pages and shell completion scripts, written at build time by docgen from the
# command table and usage texts (kestro.8, completions), mxhost's usage (mxhost.1) and
# the agent's section of the README (mxagentd.8). New commands are covered by their rows.
set(KESTRO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(KESTRO_COMPLETION_DIR ${CMAKE_BINARY_DIR}/completion)

add_library(docgen_core STATIC docgen/roff.cpp docgen/pages.cpp)
target_include_directories(docgen_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(docgen_core PUBLIC kestro_core)
add_executable(docgen docgen/main.cpp)
target_link_libraries(docgen PRIVATE docgen_core mxpaths_build)

add_custom_command(OUTPUT ${KESTRO_MAN_DIR}/kestro.8 ${KESTRO_MAN_DIR}/mxhost.1 ${KESTRO_MAN_DIR}/mxagentd.8
                          ${KESTRO_COMPLETION_DIR}/kestro.bash ${KESTRO_COMPLETION_DIR}/_kestro
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRO_MAN_DIR} ${KESTRO_COMPLETION_DIR}
  COMMAND docgen kestro.8 ${KESTRO_MAN_DIR}/kestro.8
  COMMAND mxhost --help > ${KESTRO_MAN_DIR}/mxhost.usage
  COMMAND docgen mxhost.1 ${KESTRO_MAN_DIR}/mxhost.usage ${KESTRO_MAN_DIR}/mxhost.1
  COMMAND docgen mxagentd.8 ${CMAKE_SOURCE_DIR}/README.md ${KESTRO_MAN_DIR}/mxagentd.8
  COMMAND docgen bash ${KESTRO_COMPLETION_DIR}/kestro.bash
  COMMAND docgen zsh ${KESTRO_COMPLETION_DIR}/_kestro
  DEPENDS docgen mxhost ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Writing the manual pages and the shell completion scripts"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${KESTRO_MAN_DIR}/kestro.8)
