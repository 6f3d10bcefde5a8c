# Shared compile settings for our own targets (never applied to third_party).
function(quillsong_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILLSONG_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# Collects the sources of a list of folders below src/ (recursively).
function(quillsong_collect_sources out)
  set(_files)
  foreach(_dir ${ARGN})
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${_dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${_dir}/*.h)
    list(APPEND _files ${_found})
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
