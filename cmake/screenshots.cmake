# `cmake --build BUILD --target screenshots` copies the web page's
# screenshots that the web tests took (BUILD/screenshots/cockpit-*.png, in
# English and German) into doc/, where the README shows them. Run the web
# tests first (ctest --test-dir BUILD -L web).
#
#   cmake -DFROM=BUILD/screenshots -DTO=SOURCE/doc -P screenshots.cmake
file(GLOB shots ${FROM}/cockpit-*.png)
if(NOT shots)
  message(FATAL_ERROR "no screenshots in ${FROM}: run the web tests first (ctest -L web)")
endif()
foreach(shot ${shots})
  get_filename_component(name ${shot} NAME)
  message(STATUS "doc/${name}")
  file(COPY_FILE ${shot} ${TO}/${name} ONLY_IF_DIFFERENT)
endforeach()
