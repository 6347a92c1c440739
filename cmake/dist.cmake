# `cmake --build BUILD --target dist` writes BUILD/tarncfg-VERSION.tar.gz,
# the source tarball that rpmbuild takes (packaging/rpm/tarncfg.spec) and the
# Debian source package's upstream tarball: the files that git tracks, as
# they stand in the working tree, debian/ aside, and the web page's bundle
# as cockpit/dist, so that a build from the tarball needs neither node nor
# the network.
add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
          ${PROJECT_NAME}-${PROJECT_VERSION} ${WEB_BUNDLE_DIR}
  COMMENT "Making the source tarball ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
add_dependencies(dist web-bundle)

# `cmake --build BUILD --target rpm` builds the rpm packages of
# packaging/rpm/tarncfg.spec from that tarball with rpmbuild, whose folders
# (BUILD, RPMS, SRPMS, ...) are BUILD/rpmbuild: nothing is written outside
# the build folder. On Debian the build dependencies are Debian packages
# that rpm's database does not know, so rpmbuild is told not to check them
# there (TARN_RPMBUILD_NODEPS).
if(EXISTS /etc/debian_version)
  set(tarn_rpm_nodeps_default ON)
else()
  set(tarn_rpm_nodeps_default OFF)
endif()
option(TARN_RPMBUILD_NODEPS "rpmbuild --nodeps for the rpm target" ${tarn_rpm_nodeps_default})
find_program(RPMBUILD rpmbuild)
if(RPMBUILD)
  add_custom_target(rpm
    COMMAND ${RPMBUILD} -ba $<$<BOOL:${TARN_RPMBUILD_NODEPS}>:--nodeps>
            --define "_topdir ${PROJECT_BINARY_DIR}/rpmbuild"
            --define "_sourcedir ${PROJECT_BINARY_DIR}"
            ${PROJECT_SOURCE_DIR}/packaging/rpm/tarncfg.spec
    COMMENT "Building the rpm packages in ${PROJECT_BINARY_DIR}/rpmbuild"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_dependencies(rpm dist)
endif()
