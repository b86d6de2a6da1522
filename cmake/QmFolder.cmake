# qm_folder_library(<name> [DEPS ...]): one static library from the .cpp files
# of the current folder (not its subfolders), with include/ as its public headers.
set(QM_FOLDER_LIBS "" CACHE INTERNAL "")
function(qm_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    return()  # a folder without code yet has no library
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set(QM_FOLDER_LIBS ${QM_FOLDER_LIBS} ${name} CACHE INTERNAL "")
endfunction()
