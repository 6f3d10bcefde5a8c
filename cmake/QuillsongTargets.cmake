# Shared compile settings for our own targets (never applied to third_party).
option(QUILLSONG_WERROR "Treat warnings in our own code as errors" OFF)

# A self-contained (static, unsanitised) build keeps in each executable only the code it
# can reach and the shared libraries that code calls: every function and object in a
# section of its own, and lld drops the unreachable sections together with the libraries
# only they used (GNU ld keeps such a library as needed). An engine process then starts
# without the desktop's libraries the application links for its windows and devices.
include(CheckLinkerFlag)
set(QUILLSONG_SECTION_GC OFF)
if(NOT QUILLSONG_SHARED_LIBS AND NOT QUILLSONG_SANITIZE AND NOT QUILLSONG_LIBFUZZER)
  check_linker_flag(CXX "-fuse-ld=lld" QUILLSONG_HAVE_LLD)
  if(QUILLSONG_HAVE_LLD)
    set(QUILLSONG_SECTION_GC ON)
  else()
    message(STATUS "lld not found: executables keep every library their archives' members name")
  endif()
endif()

function(quillsong_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILLSONG_SECTION_GC)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      # The start-up, cold and hot code of every object each in one run of pages
      # (GCC's .text.startup, .text.unlikely and .text.hot prefixes kept): a process
      # touches fewer pages of its program.
      target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--gc-sections -Wl,-z,keep-text-section-prefix)
    endif()
  endif()
  if(QUILLSONG_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUILLSONG_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    if(NOT QUILLSONG_LIBFUZZER)
      # UBSan's null, alignment, object-size and pointer-overflow checks at -O0 put a
      # relocated descriptor at nearly every pointer use: three quarters of the four
      # million relocations each test process applies at start, for faults AddressSanitizer
      # reports anyway (a null access is its SEGV report) or that x86 does not have. The
      # fuzz build, which meets the outside bytes, keeps every check.
      target_compile_options(${target} PRIVATE
        -fno-sanitize=null,alignment,object-size,pointer-overflow)
    endif()
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(QUILLSONG_LIBFUZZER)
    # clang 14 cannot assemble coroutines with UBSan's function-type check.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize=function)
  endif()
endfunction()

# Compiles a target's C++ sources in batches of `batch` files. Sources that include the
# C libraries whose macros clash with Qt and each other (X11's None and Status, GLib,
# libwayland, libdbus, evdev, AT-SPI, libsecret, Tesseract) stay on their own, as does any file
# marked SKIP_UNITY_BUILD_INCLUSION.
function(quillsong_unity_build target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # Coroutine frames of file-local types in a batch trip GCC's subobject-linkage warning.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(_sources ${target} SOURCES)
  foreach(_source ${_sources})
    if(NOT _source MATCHES "\\.cpp$" OR NOT EXISTS ${_source})  # generated sources batch freely
      continue()
    endif()
    file(STRINGS ${_source} _clashing REGEX "#include <(X11/|xcb/|wayland-|glib|gio/|dbus/|libevdev|atspi|libsecret|curl/|tesseract|leptonica|xkbcommon)")
    if(_clashing)
      set_source_files_properties(${_source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The Qt and QCoro headers nearly every source of a target includes, compiled once per
# target. Widget headers only for targets that link Qt Widgets.
function(quillsong_precompile target)
  if(NOT QUILLSONG_PRECOMPILED_HEADERS)
    return()
  endif()
  set(_headers <QByteArray> <QList> <QMap> <QObject> <QPointer> <QString> <QStringList> <QTimer>
      <QVariant> <QJsonDocument> <QJsonObject> <QJsonArray> <QCoroTask>
      <functional> <memory> <optional> <vector>)
  if("WIDGETS" IN_LIST ARGN)
    list(APPEND _headers <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout>)
  endif()
  if("TEST" IN_LIST ARGN)
    list(APPEND _headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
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
