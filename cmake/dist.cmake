# `cmake --build BUILD --target dist` writes BUILD/tarncfg-VERSION.tar.gz,
# the source tarball that rpmbuild takes (packaging/rpm/tarncfg.spec): the
# files that git tracks, as they stand in the working tree, and the web
# page's bundle as cockpit/dist, so that a build from the tarball needs
# neither node nor the network.
add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
          ${PROJECT_NAME}-${PROJECT_VERSION} ${WEB_BUNDLE_DIR}
  COMMENT "Making the source tarball ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
add_dependencies(dist web-bundle)
