# The install folders. On Debian and Ubuntu the library goes to the multiarch folder
# (lib/<triplet>), whatever the prefix, so an install and the Debian packages lay out alike.
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)" FORCE)
endif()
include(GNUInstallDirs)
