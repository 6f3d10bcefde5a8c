# Shared compile settings for our own targets (never applied to third_party).
option(QUILLSONG_WERROR "Treat warnings in our own code as errors" OFF)

function(quillsong_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILLSONG_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUILLSONG_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(QUILLSONG_LIBFUZZER)
    # clang 14 cannot assemble coroutines with UBSan's function-type check.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize=function)
  endif()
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
