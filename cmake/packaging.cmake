# The .deb and .rpm packages, one per install component:
#   tarncfg          the tool and tarnconf, with everything installed with
#                    COMPONENT tarncfg (pages, completion, catalogs, examples)
#   libtarnconf1     the store library, libtarnconf.so.1
#   libtarnconf-dev  its headers, .so link, tarnconf.pc and CMake package
# Built from a configured build folder with `cpack -G DEB` or `cpack -G RPM`.
# The packages install under the prefix the build was configured with.

# Debian wants a copyright file and a changelog in each package's folder
# under /usr/share/doc; the changelog compressed without a time stamp. The
# changelog points to NEWS, which the tool's package carries beside it.
foreach(doc packaging/debian/changelog NEWS)
  get_filename_component(name ${doc} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${doc})
  execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${doc}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/${name}.gz RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${doc}: ${gzip_status}")
  endif()
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/NEWS.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarncfg COMPONENT tarncfg)

set(TARN_PACKAGES tarncfg libtarnconf1 libtarnconf-dev)
foreach(pkg ${TARN_PACKAGES})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${pkg})
endforeach()

set(CPACK_PACKAGE_NAME tarncfg)
set(CPACK_PACKAGE_VENDOR "The tarncfg developers")
set(CPACK_PACKAGE_CONTACT "The tarncfg developers <tarncfg@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB RPM)
set(CPACK_COMPONENTS_ALL ${TARN_PACKAGES})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)

set(CPACK_COMPONENT_TARNCFG_DEPENDS libtarnconf1)
set(CPACK_COMPONENT_LIBTARNCONF-DEV_DEPENDS libtarnconf1)

set(CPACK_COMPONENT_TARNCFG_DESCRIPTION
"configuration of the TARN directory-service modules
tarncfg configures, deconfigures and upgrades the TARN directory server,
the PELLAM workstation-account component and the Veldra synchronisation
drivers installed on a host, through the modules' plug-in libraries.
tarnconf reads and changes the host's configuration store.")
set(CPACK_COMPONENT_LIBTARNCONF1_DESCRIPTION
"TARN configuration store library
The shared library through which tarncfg and the TARN modules' plug-ins
read and change the host's configuration store, /etc/opt/tarn/tarn.conf.")
set(CPACK_COMPONENT_LIBTARNCONF-DEV_DESCRIPTION
"TARN configuration store library - development files
Headers, pkg-config file and CMake package for building TARN module
plug-ins: the configuration store API and its key names, the plug-in
entry points and the names that tarncfg exports to its plug-ins.")

# Debian
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the shlibs file of the library package (only it holds a shared library)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_TARNCFG_PACKAGE_NAME tarncfg)
set(CPACK_DEBIAN_TARNCFG_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_LIBTARNCONF1_PACKAGE_NAME libtarnconf1)
set(CPACK_DEBIAN_LIBTARNCONF1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTARNCONF1_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/libtarnconf1/triggers)
set(CPACK_DEBIAN_LIBTARNCONF-DEV_PACKAGE_NAME libtarnconf-dev)
set(CPACK_DEBIAN_LIBTARNCONF-DEV_PACKAGE_SECTION libdevel)
# dpkg-shlibdeps finds the store library of the tool's dependency here
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/confstore)

# RPM
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE Apache-2.0)
set(CPACK_RPM_PACKAGE_RELEASE 1)
# no /usr/lib/.build-id links: the packages hold the same files as the .deb
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
set(CPACK_RPM_TARNCFG_PACKAGE_NAME tarncfg)
set(CPACK_RPM_TARNCFG_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_TARNCFG_PACKAGE_SUMMARY "configuration of the TARN directory-service modules")
set(CPACK_RPM_TARNCFG_PACKAGE_REQUIRES "libtarnconf1 = ${PROJECT_VERSION}")
set(CPACK_RPM_LIBTARNCONF1_PACKAGE_NAME libtarnconf1)
set(CPACK_RPM_LIBTARNCONF1_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_RPM_LIBTARNCONF1_PACKAGE_SUMMARY "TARN configuration store library")
set(CPACK_RPM_LIBTARNCONF-DEV_PACKAGE_NAME libtarnconf-dev)
set(CPACK_RPM_LIBTARNCONF-DEV_PACKAGE_GROUP "Development/Libraries")
set(CPACK_RPM_LIBTARNCONF-DEV_PACKAGE_SUMMARY
  "TARN configuration store library - development files")
set(CPACK_RPM_LIBTARNCONF-DEV_PACKAGE_REQUIRES "libtarnconf1 = ${PROJECT_VERSION}")
# Folders that other packages own are not claimed.
set(prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  ${prefix}/sbin
  ${prefix}/lib/pkgconfig
  ${prefix}/lib/cmake
  ${prefix}/share/man ${prefix}/share/man/man5 ${prefix}/share/man/man8
  ${prefix}/share/man/de ${prefix}/share/man/de/man5 ${prefix}/share/man/de/man8
  ${prefix}/share/locale ${prefix}/share/locale/de ${prefix}/share/locale/de/LC_MESSAGES
  ${prefix}/share/bash-completion ${prefix}/share/bash-completion/completions)

include(CPack)
