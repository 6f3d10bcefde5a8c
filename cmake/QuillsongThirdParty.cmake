# whisper.cpp (with ggml and Parakeet) and a llama library from the same tree.
# The tree is unpacked by scripts/bootstrap; it is always built optimised, even in
# debug builds, so that tests and benchmarks run the engines at real speed.
set(WHISPER_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp)
if(NOT EXISTS ${WHISPER_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "third_party/whisper.cpp is missing: run scripts/bootstrap")
endif()

set(BUILD_SHARED_LIBS ${QUILLSONG_SHARED_LIBS} CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES ON CACHE BOOL "" FORCE)   # examples stay out of "all"
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE ON CACHE BOOL "")
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)

set(_saved_build_type ${CMAKE_BUILD_TYPE})
add_subdirectory(${WHISPER_DIR} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)

# The shared build marks ggml's users with GGML_SHARED and GGML_BACKEND_SHARED, which only
# change anything on Windows; without them our objects compile the same in both kinds of
# build, and a work tree of either kind finds them in the compiler cache.
foreach(_t ggml ggml-base ggml-cpu)
  get_target_property(_defs ${_t} INTERFACE_COMPILE_DEFINITIONS)
  if(_defs)
    list(REMOVE_ITEM _defs GGML_SHARED GGML_BACKEND_SHARED)
    set_property(TARGET ${_t} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${_defs})
  endif()
endforeach()

file(GLOB LLAMA_MODEL_SOURCES ${WHISPER_DIR}/examples/talk-llama/models/*.cpp)
set(_llama_dir ${WHISPER_DIR}/examples/talk-llama)
add_library(llama ${QUILLSONG_LIBRARY_KIND}
  ${_llama_dir}/llama.cpp ${_llama_dir}/llama-adapter.cpp ${_llama_dir}/llama-arch.cpp
  ${_llama_dir}/llama-batch.cpp ${_llama_dir}/llama-chat.cpp ${_llama_dir}/llama-context.cpp
  ${_llama_dir}/llama-cparams.cpp ${_llama_dir}/llama-grammar.cpp ${_llama_dir}/llama-graph.cpp
  ${_llama_dir}/llama-hparams.cpp ${_llama_dir}/llama-impl.cpp ${_llama_dir}/llama-io.cpp
  ${_llama_dir}/llama-kv-cache.cpp ${_llama_dir}/llama-kv-cache-iswa.cpp
  ${_llama_dir}/llama-kv-cache-dsa.cpp ${_llama_dir}/llama-memory-recurrent.cpp
  ${_llama_dir}/llama-memory-hybrid.cpp ${_llama_dir}/llama-memory-hybrid-iswa.cpp
  ${_llama_dir}/llama-memory.cpp ${_llama_dir}/llama-mmap.cpp ${_llama_dir}/llama-model-loader.cpp
  ${_llama_dir}/llama-model-saver.cpp ${_llama_dir}/llama-model.cpp ${_llama_dir}/llama-quant.cpp
  ${_llama_dir}/llama-sampler.cpp ${_llama_dir}/llama-vocab.cpp ${_llama_dir}/unicode.cpp
  ${_llama_dir}/unicode-data.cpp ${LLAMA_MODEL_SOURCES})
target_include_directories(llama SYSTEM PUBLIC ${_llama_dir})
target_link_libraries(llama PUBLIC ggml)
set_target_properties(llama PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON)

# Engines at full speed in every build type, and without debug information, which at -O2
# costs more compile time than it is worth for code we do not step through.
foreach(_t ggml ggml-base ggml-cpu whisper parakeet llama)
  if(TARGET ${_t})
    target_compile_options(${_t} PRIVATE $<$<CONFIG:Debug>:-O2 -g0>)
    set_target_properties(${_t} PROPERTIES EXCLUDE_FROM_ALL OFF)
  endif()
endforeach()
