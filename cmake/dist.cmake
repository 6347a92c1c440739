# `cmake --build BUILD --target dist` writes BUILD/tarncfg-VERSION.tar.gz,
# the source tarball that rpmbuild takes (packaging/rpm/tarncfg.spec) and the
# Debian source package's upstream tarball: the files that git tracks, as
# they stand in the working tree, debian/ aside.
add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
          ${PROJECT_NAME}-${PROJECT_VERSION}
  COMMENT "Making the source tarball ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
