# Builds the Debian package of a built tree into a scratch directory and
# checks its name, version and that it holds the three programs, their
# manual pages, the copyright, changelog and examples. Run as:
#   cmake -DBUILD_DIR=<build> -DCPACK=<cpack> -P package_check.cmake
if(NOT BUILD_DIR OR NOT CPACK)
  message(FATAL_ERROR "BUILD_DIR and CPACK must be given")
endif()
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message("SKIPPED: dpkg-deb is not installed")
  return()
endif()

if(DEFINED ENV{TMPDIR})
  set(tmp $ENV{TMPDIR})
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(scratch ${tmp}/zantor-package-${tag})
file(MAKE_DIRECTORY ${scratch})

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}
                WORKING_DIRECTORY ${scratch}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "cpack failed (${status}):\n${out}\n${err}")
endif()

file(GLOB debs ${scratch}/zantor_1.00_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "expected one zantor_1.00_*.deb, found: ${debs}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Version
                OUTPUT_VARIABLE fields RESULT_VARIABLE status)
execute_process(COMMAND ${DPKG_DEB} -c ${debs} OUTPUT_VARIABLE contents)
# Debian's own package check, where it is installed: no error in the package.
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error ${debs}
                  RESULT_VARIABLE lintian_status OUTPUT_VARIABLE lintian_out
                  ERROR_VARIABLE lintian_err)
  if(NOT lintian_status EQUAL 0)
    file(REMOVE_RECURSE ${scratch})
    message(FATAL_ERROR "lintian finds errors:\n${lintian_out}${lintian_err}")
  endif()
else()
  message("lintian is not installed: the package is not checked with it")
endif()
file(REMOVE_RECURSE ${scratch})

if(NOT status EQUAL 0 OR NOT fields STREQUAL "Package: zantor\nVersion: 1.00\n")
  message(FATAL_ERROR "wrong package fields:\n${fields}")
endif()
foreach(path usr/bin/zantor usr/bin/zantor-dump usr/bin/zantor-gen usr/share/man/man1/zantor.1
             usr/share/man/man1/zantor-dump.1 usr/share/man/man1/zantor-gen.1
             usr/share/doc/zantor/copyright
             usr/share/doc/zantor/changelog usr/share/doc/zantor/README.md
             usr/share/doc/zantor/examples/FIDO.NET.wwiv4
             usr/share/doc/zantor/examples/FIDO.NET.wwiv5
             usr/share/doc/zantor/examples/zantor.cron
             usr/share/doc/zantor/examples/zantor.logrotate)
  string(REPLACE "." "\\." pattern "${path}")
  if(NOT contents MATCHES " \\./${pattern}(\\.gz)?\n")
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()
message("package holds the three programs, their manual pages, the documents and the examples")
