# The layers of the gateway, checked from the #include lines of its source
# folders: a file may include its own folder and the folders below it, never
# one above nor a sibling.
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
foreach(folder ${folders})
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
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

if(problems)
  message(FATAL_ERROR "Includes that go up or across the layers:\n${problems}")
endif()
message(STATUS "Layers: every include goes down")
