# qm_folder_library(<name> [DEPS ...]): the library of the current folder,
# with include/ as its face. DEPS names the folder libraries whose faces the
# folder includes: it sees only those (and what they see in turn), never a
# folder it does not name. cmake/floors.tsv gives the allowed order and the
# `layering` test holds the DEPS and the includes to it.
#
# A folder with .cpp files (not those of its subfolders, except the SUBDIRS
# it names as parts of itself) is a static library; a folder without code
# yet is an interface library that only carries its face. A DEP whose folder
# is not in this tree yet is left out.
set(QM_FOLDER_LIBS "" CACHE INTERNAL "")
function(qm_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps "$<TARGET_NAME_IF_EXISTS:${dep}>")
  endforeach()
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${deps})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${deps})
  set(QM_FOLDER_LIBS ${QM_FOLDER_LIBS} ${name} CACHE INTERNAL "")
endfunction()
