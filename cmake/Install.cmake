# cmake --install: the header, the library with a pkg-config file and a CMake package
# (VRTF_GLOBALBLUE_20::VRTF_GLOBALBLUE_20), taxfree-host, taxfree-sandbox, and the reference
# plug-ins that tool folders name with
#   set_property(GLOBAL APPEND PROPERTY VRTF_REFERENCE_PLUGINS <target>)
# Each rule names the component, and so the Debian package (cmake/Packaging.cmake), it belongs to:
# runtime (the library and what it runs; also every rule that names none), tools, reference, dev.
include(${CMAKE_SOURCE_DIR}/cmake/InstallDirs.cmake)
include(CMakePackageConfigHelpers)

set(VRTF_PACKAGE_VERSION 2.4)
set(VRTF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VRTF_GLOBALBLUE_20)

target_include_directories(VRTF_GLOBALBLUE_20 INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(VRTF_GLOBALBLUE_20 PROPERTIES PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/include/VRTF_GLOBALBLUE_20.h)
install(TARGETS VRTF_GLOBALBLUE_20 EXPORT VRTF_GLOBALBLUE_20Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT VRTF_GLOBALBLUE_20Targets NAMESPACE VRTF_GLOBALBLUE_20:: DESTINATION ${VRTF_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VRTF_GLOBALBLUE_20Config.cmake.in
  ${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20Config.cmake INSTALL_DESTINATION ${VRTF_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20ConfigVersion.cmake
  VERSION ${VRTF_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20Config.cmake ${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20ConfigVersion.cmake
  DESTINATION ${VRTF_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds the prefix from its own place, so any --prefix given at install works.
file(RELATIVE_PATH VRTF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/VRTF_GLOBALBLUE_20.pc.in ${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/VRTF_GLOBALBLUE_20.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The window program (Linux) goes to libexec; the library finds it there from its own folder.
if(TARGET vrtf-window)
  install(TARGETS vrtf-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
endif()

foreach(tool taxfree-host taxfree-sandbox)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
# The reference plug-ins go to a folder of their own: beside the library, which searches its own
# folder first, they would win over a shop's own printer manager or fiscal processor. A host that
# wants them puts the folder on its library search path (LD_LIBRARY_PATH).
set(VRTF_REFERENCE_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/vrtf-globalblue20/reference)
get_property(VRTF_REFERENCE_PLUGINS GLOBAL PROPERTY VRTF_REFERENCE_PLUGINS)
if(VRTF_REFERENCE_PLUGINS)
  install(TARGETS ${VRTF_REFERENCE_PLUGINS} LIBRARY DESTINATION ${VRTF_REFERENCE_PLUGIN_DIR} COMPONENT reference)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
