# The layers of the gateway, checked from the #include lines of its source
# folders: a file may include its own folder and the folders below it, never
# one above nor a sibling. Beside them, the one place that names files: no
# code above the platform but core/durable calls the platform's Rename,
# RenameNoReplace or LinkUnnamed (core/durable.h holds every durable step).
#
#   platform -> formats -> core -> config, stats -> import, export -> driver
#
# zantor-dump (tools/dump) reads the files of the gateway's world through
# formats/ and platform/, and runs the configuration walk read-only; it
# never reaches the passes.
#
# Run as: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(allowed_platform platform)
set(allowed_formats formats platform)
set(allowed_core core formats platform)
set(allowed_config config core formats platform)
set(allowed_stats stats core formats platform)
set(allowed_import import config stats core formats platform)
set(allowed_export export config stats core formats platform)
set(allowed_driver driver import export config stats core formats platform)
set(allowed_tools/dump tools/dump config core formats platform)
set(folders platform formats core config stats import export driver tools/dump)

set(problems "")
set(renames "")
foreach(folder ${folders})
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    if(NOT folder STREQUAL "platform" AND NOT source MATCHES "/core/durable\\.(h|cpp)$")
      file(STRINGS ${source} named REGEX "sys_?\\.(Rename|RenameNoReplace|LinkUnnamed)\\(")
      if(named)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        string(APPEND renames "  ${shown}\n")
      endif()
    endif()
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX MATCH "^(.*)/[^/]*$" has_folder "${included}")
      if(NOT has_folder)
        continue()
      endif()
      set(target_folder ${CMAKE_MATCH_1})
      list(FIND allowed_${folder} ${target_folder} found)
      if(found EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        string(APPEND problems "  ${shown} includes ${included}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

set(report "")
if(problems)
  string(APPEND report "Includes that go up or across the layers:\n${problems}")
endif()
if(renames)
  string(APPEND report "Files named outside core/durable:\n${renames}")
endif()
if(report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "Layers: every include goes down")
