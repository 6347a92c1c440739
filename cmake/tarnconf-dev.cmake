# The store's development files, component libtarnconf-dev: the headers that
# plug-ins build against under include/tarn, tarnconf.pc and the CMake
# package giving tarnconf::tarnconf. The library's .so link is installed
# with the library (confstore/).
include(CMakePackageConfigHelpers)

install(FILES
    ${PROJECT_SOURCE_DIR}/include/confstore.h    # the store API
    ${PROJECT_SOURCE_DIR}/include/storekeys.h    # the keys the tool and the plug-ins use
    ${PROJECT_SOURCE_DIR}/include/tarnplugin.h   # the plug-in entry points
    ${PROJECT_SOURCE_DIR}/include/tarncfg.h      # the names tarncfg exports
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarn COMPONENT libtarnconf-dev)

install(TARGETS tarn_headers EXPORT tarnconfTargets)

# pkg-config: paths below the prefix stay relative to ${prefix}.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TARNCONF_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TARNCONF_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnconf.pc.in ${PROJECT_BINARY_DIR}/tarnconf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnconf.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libtarnconf-dev)

set(TARNCONF_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnconf)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarnconfConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarnconfConfig.cmake INSTALL_DESTINATION ${TARNCONF_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarnconfConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(EXPORT tarnconfTargets NAMESPACE tarnconf::
  DESTINATION ${TARNCONF_CMAKEDIR} COMPONENT libtarnconf-dev)
install(FILES ${PROJECT_BINARY_DIR}/tarnconfConfig.cmake
    ${PROJECT_BINARY_DIR}/tarnconfConfigVersion.cmake
  DESTINATION ${TARNCONF_CMAKEDIR} COMPONENT libtarnconf-dev)
