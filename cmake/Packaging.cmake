# Debian packages with CPack (cpack -G DEB in the build folder), one per install component:
#   runtime   -> vrtf-globalblue20                     the library and the programs it runs
#   tools     -> vrtf-globalblue20-tools               taxfree-host, taxfree-sandbox
#   reference -> vrtf-globalblue20-reference-plugins   the reference printer manager and fiscal processor
#   dev       -> vrtf-globalblue20-dev                 the header, the pkg-config file, the CMake package
# A new component needs a line in VRTF_DEB_PACKAGES below; an install() rule without COMPONENT
# lands in runtime. The dependencies on Debian's packages come from the binaries (dpkg-shlibdeps).
set(VRTF_DEB_PACKAGES
  "runtime|vrtf-globalblue20|libs|tax-free driver library for point-of-sale hosts|The shared library that point-of-sale hosts load to check tax-free\neligibility and to issue, reprint and void tax-free forms with the\nGlobal Blue service, with the program that shows the issuing window."
  "tools|vrtf-globalblue20-tools|utils|command-line host and local service stand-in|taxfree-host runs the library's calls from the command line, and\ntaxfree-sandbox is a local stand-in for the tax-free service, for\ndevelopment and tests."
  "reference|vrtf-globalblue20-reference-plugins|libs|reference printer manager and fiscal processor|Working plug-ins for trying the library without a shop's own: a printer\nmanager that draws vouchers and sends ESC/POS bytes, and a fiscal\nprocessor for Greek sales. They live in a folder of their own, so that a\nshop's own plug-ins win. Put it on the library search path to use them."
  "dev|vrtf-globalblue20-dev|libdevel|development files of the tax-free driver library|The C header, the pkg-config file and the CMake package of the tax-free\ndriver library.")

set(VRTF_DEB_MAINTAINER "VRTF tax-free driver maintainers <vrtf-globalblue20@example.org>")
set(VRTF_DEB_DOC_SOURCE ${CMAKE_SOURCE_DIR}/packaging/debian)

# The changelog as Debian wants it: compressed without a time stamp, so the packages build alike.
configure_file(${VRTF_DEB_DOC_SOURCE}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

set(VRTF_DEB_COMPONENTS)
foreach(entry ${VRTF_DEB_PACKAGES})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 summary)
  list(GET fields 4 description)
  string(TOUPPER ${component} COMPONENT)
  list(APPEND VRTF_DEB_COMPONENTS ${component})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "${summary}\n${description}")
  if(NOT component STREQUAL "runtime")
    set(CPACK_COMPONENT_${COMPONENT}_DEPENDS runtime)
  endif()
  install(FILES ${VRTF_DEB_DOC_SOURCE}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(EXISTS ${VRTF_DEB_DOC_SOURCE}/${package}.lintian-overrides)
    install(FILES ${VRTF_DEB_DOC_SOURCE}/${package}.lintian-overrides RENAME ${package}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vrtf-globalblue20)
set(CPACK_PACKAGE_VERSION ${VRTF_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${VRTF_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VRTF_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VRTF_DEB_COMPONENTS})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's folder is in the dynamic linker's cache: a trigger brings the cache up to date.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${VRTF_DEB_DOC_SOURCE}/triggers)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
include(CPack)
