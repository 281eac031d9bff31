# Windows build: the plug-in DLLs in dist/, the reference host, and the tests run under Wine.
set(DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(PLUGIN_TARGETS "" CACHE INTERNAL "")

add_compile_options(-O2 -msse2 -mfpmath=sse -ffp-contract=off -Wall -Wextra -Wno-cast-function-type)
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
# in dist/ unless another folder is given (test plug-ins are not deliverables).
function(plugin name)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT)
    set(P_OUTPUT ${DIST_DIR})
    set(PLUGIN_TARGETS ${PLUGIN_TARGETS} ${name} CACHE INTERNAL "")
  endif()
  add_library(${name} SHARED ${P_SOURCES} $<TARGET_OBJECTS:frame_core> ${CMAKE_SOURCE_DIR}/frame/plugin.def)
  target_compile_options(${name} PRIVATE ${PLUGIN_FLAGS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${P_OUTPUT}
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/implib)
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
