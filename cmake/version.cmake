# The version of the build as rpkg --version shows it: the project's version (project() in
# CMakeLists.txt, the one place it is set) and the commit the tree was at when the build was
# configured (`make build` configures every time), with "-dirty" when tracked files had changes;
# "unknown" outside a git checkout. The commit goes into a header of its own, rewritten only when
# it changes, so that a new commit recompiles one file and not every one that sees the version.
set(RPKG_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  # --no-optional-locks: the dirty check must not take the index lock from a commit running
  # beside the build.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} --no-optional-locks describe --always --dirty --abbrev=12
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE rpkg_describe
    RESULT_VARIABLE rpkg_describe_status
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(rpkg_describe_status EQUAL 0 AND rpkg_describe)
    set(RPKG_COMMIT ${rpkg_describe})
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/cli/build_commit.h.in
  ${CMAKE_BINARY_DIR}/generated/build_commit.h @ONLY)
# For the release archives' names (mk/dist.sh), without parsing CMakeLists.txt.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/VERSION CONTENT "${PROJECT_VERSION}\n")
