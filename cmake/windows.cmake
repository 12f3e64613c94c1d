# The Windows build: the DLL with its fixed exports, linked so that it imports only system DLLs,
# and the programs that test it on Windows (or under Wine, through the crossing emulator).

# Exactly the two entry points, by name and ordinal, from the module-definition file; the
# compiler's runtime linked in, so that the DLL needs no libgcc, libstdc++ or winpthread DLL.
target_sources(rpkgpatch PRIVATE ${PROJECT_SOURCE_DIR}/src/package/exports.def)
set_target_properties(rpkgpatch PROPERTIES
  PREFIX ""
  OUTPUT_NAME rpkgpatch
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_options(rpkgpatch PRIVATE -static-libgcc -static-libstdc++ -static)
# wsprintfA and wvsprintfA live in USER32.
target_link_libraries(rpkgcore PUBLIC user32)

# Cross builds run their test programs under Wine, one prefix per build tree.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(RPKG_WINE_ARCH win32)
  else()
    set(RPKG_WINE_ARCH win64)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh ${RPKG_WINE_ARCH} ${CMAKE_BINARY_DIR}/wineprefix)
endif()

if(RPKG_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
