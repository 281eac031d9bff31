# Windows build: the plug-in DLLs in the build folder's dist/, the reference host, and the tests
# run under Wine. Each build folder keeps its own DLLs, and the source tree is only read.
set(DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(PLUGIN_TARGETS "" CACHE INTERNAL "")

add_compile_options(-O2 -msse2 -mfpmath=sse -ffp-contract=off -Wall -Wextra)
add_link_options(-static -static-libgcc -static-libstdc++)
include_directories(${CMAKE_SOURCE_DIR})

# Plug-in code never throws: nothing in it may depend on an exception being caught.
set(PLUGIN_FLAGS -fno-exceptions -fno-rtti)

add_library(frame_core OBJECT ${CMAKE_SOURCE_DIR}/frame/entry.cpp ${CMAKE_SOURCE_DIR}/frame/host.cpp)
target_compile_options(frame_core PRIVATE ${PLUGIN_FLAGS})

# Frame pieces that only some deliverables compile in, each its own copy with its own slots:
# folder item paths with the kept host version, and optional system functions.
add_library(frame_paths OBJECT ${CMAKE_SOURCE_DIR}/frame/paths.cpp)
target_compile_options(frame_paths PRIVATE ${PLUGIN_FLAGS})
add_library(frame_optional OBJECT ${CMAKE_SOURCE_DIR}/frame/optional.cpp)
target_compile_options(frame_optional PRIVATE ${PLUGIN_FLAGS})

function(kernel_library name)
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE ${PLUGIN_FLAGS})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()
kernel_library(picture_kernels ${PICTURE_KERNEL_SOURCES})
kernel_library(memory_kernels ${MEMORY_KERNEL_SOURCES})

# plugin(NAME SOURCES... [LIBS libs...] [OUTPUT dir]): NAME.dll exporting only REALPluginMain,
# in the build folder's dist/, stripped of symbols and debug sections, unless another folder is
# given (test plug-ins are not deliverables).
function(plugin name)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  set(shipped FALSE)
  if(NOT P_OUTPUT)
    set(P_OUTPUT ${DIST_DIR})
    set(PLUGIN_TARGETS ${PLUGIN_TARGETS} ${name} CACHE INTERNAL "")
    set(shipped TRUE)
  endif()
  add_library(${name} SHARED ${P_SOURCES} $<TARGET_OBJECTS:frame_core> ${CMAKE_SOURCE_DIR}/frame/plugin.def)
  target_compile_options(${name} PRIVATE ${PLUGIN_FLAGS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${P_OUTPUT}
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/implib)
  if(shipped)
    target_link_options(${name} PRIVATE -s)
  endif()
endfunction()

# Watched at every build, so a subsystem folder that appears (after a merge, say) is configured
# in without a fresh cmake run.
file(GLOB SUBSYSTEM_LISTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/CMakeLists.txt)
foreach(sub frame picture windows largestream registry memory)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${sub}/CMakeLists.txt)
    add_subdirectory(${sub})
  endif()
endforeach()

add_subdirectory(host)

include(cmake/googletest.cmake)
add_subdirectory(tests)
add_subdirectory(bench)

# The files that deliberately reshape function pointers (a function found by name comes as a
# FARPROC and is called as what it is); everywhere else such a cast is a warning.
foreach(f frame/optional.cpp tests/frame/optional_tests.cpp tests/windows/system_tests.cpp
          tests/picture/decoder/decoder_tests.cpp)
  get_filename_component(dir ${CMAKE_SOURCE_DIR}/${f} DIRECTORY)
  set(dirs ${CMAKE_SOURCE_DIR})
  if(EXISTS ${dir}/CMakeLists.txt AND NOT dir STREQUAL ${CMAKE_SOURCE_DIR}/frame)
    list(APPEND dirs ${dir})
  endif()
  if(f STREQUAL frame/optional.cpp)
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/tests/frame)
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} DIRECTORY ${dirs}
                                PROPERTIES COMPILE_OPTIONS -Wno-cast-function-type)
  endif()
endforeach()
