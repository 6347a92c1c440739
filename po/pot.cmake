# Extracts the catalog template of text domain "install" from the sources
# listed in POTFILES.in. Run from the source root with relative paths, and
# without the creation date, so the same sources always give the same file.
#
#   cmake -DXGETTEXT=xgettext -DSOURCE_DIR=... -DOUTPUT=install.pot [-DVERSION=...] -P pot.cmake
foreach(var XGETTEXT SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pot.cmake: ${var} is not set")
  endif()
endforeach()

set(version_option)
if(VERSION)
  set(version_option --package-version=${VERSION})
endif()

execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8
          --keyword=_ --keyword=N_ --add-comments=TRANSLATORS:
          --add-location=file --package-name=tarncfg ${version_option}
          --default-domain=install --files-from=po/POTFILES.in
          --output=${OUTPUT}.new
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()

file(READ ${OUTPUT}.new text)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
