# Installation rules, the CMake package (find_package(nemch CONFIG) gives
# nemch::nemch), the pkg-config file and the Debian package (CPack).
#
# Installed tree:
#   include/nemch.h
#   lib[/<multiarch>]/libnemch.so*, libnemcore.so*          (Linux)
#   bin/nemch.dll, bin/nemcore.dll; lib/libnemch.dll.a,
#   lib/libnemcore.dll.a, lib/nemch.lib                      (Windows)
#   bin/nemgrep[.exe]
#   <libdir>/cmake/nemch/nemchConfig.cmake, ...Version.cmake, nemchTargets*.cmake
#   <libdir>/pkgconfig/nemch.pc
# Every file that names a path finds the others relative to its own place, so
# the tree may be moved (an extracted package works where it lies).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NEMCH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nemch)

install(TARGETS nemch nemcore EXPORT nemchTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/nemch.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT nemchTargets NAMESPACE nemch:: DESTINATION ${NEMCH_CMAKE_DIR})

if(WIN32)
  # An import library for Microsoft's linker, made from the same .def file
  # that names the DLL's exports and ordinals.
  find_program(NEMCH_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  set(NEMCH_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/nemch.lib)
  add_custom_command(OUTPUT ${NEMCH_MSVC_IMPLIB}
    COMMAND ${NEMCH_DLLTOOL} -m i386:x86-64 -d ${NEMCH_DEF_FILE} -D nemch.dll -l ${NEMCH_MSVC_IMPLIB}
    DEPENDS ${NEMCH_DEF_FILE}
    COMMENT "Import library nemch.lib for Microsoft's linker")
  add_custom_target(nemch_msvc_implib ALL DEPENDS ${NEMCH_MSVC_IMPLIB})
  install(FILES ${NEMCH_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

configure_package_config_file(cmake/nemchConfig.cmake.in
  ${CMAKE_BINARY_DIR}/nemchConfig.cmake
  INSTALL_DESTINATION ${NEMCH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/nemchConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/nemchConfig.cmake ${CMAKE_BINARY_DIR}/nemchConfigVersion.cmake
  DESTINATION ${NEMCH_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own directory.
set(NEMCH_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH NEMCH_PC_TO_PREFIX /${NEMCH_PC_DIR} /)
string(REGEX REPLACE "/$" "" NEMCH_PC_TO_PREFIX "${NEMCH_PC_TO_PREFIX}")
configure_file(cmake/nemch.pc.in ${CMAKE_BINARY_DIR}/nemch.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/nemch.pc DESTINATION ${NEMCH_PC_DIR})

# ---- Debian package (make package) -------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nemch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "exact, allocation-free byte-string primitives and a Perl-style regular-expression engine")
set(CPACK_PACKAGE_DESCRIPTION
  "A C-ABI shared library of byte-string searches, trimming, comparison, case mapping, editing, hashes and UTF conversion, with a backtracking regular-expression engine, its header, CMake and pkg-config files and the nemgrep tool.")
set(CPACK_PACKAGE_CONTACT "nemch developers <nemch@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library needs libc alone; nemgrep also links the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
