# What keeps a cold build cheap and a second build of the same sources nearly free:
#  - ccache, set up so that a clone in another folder hits the cache of the first;
#  - a fast linker where one is installed;
#  - unity builds: the sources of a target compiled in batches, so that the templates they share
#    (the JSON library's above all) are instantiated and optimised once a batch, not once a file;
#  - precompiled headers (quiven_precompile, called by the target helpers in Quiven.cmake);
#  - g++'s garbage collector started later.

# g++ collects its heap each time the heap has grown by ggc-min-expand percent past
# ggc-min-heapsize, and each collection walks all of it, the precompiled header's declarations
# among them. Collecting from 512 MB on, and then on doubling, instead of from 128 MB on, takes a
# tenth off a test program's compile and a twentieth off a library's, for a fifth more memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=200 --param=ggc-min-heapsize=524288)
endif()

option(QUIVEN_UNITY "Compile each target's sources in batches" ON)
set(QUIVEN_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
if(QUIVEN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUIVEN_UNITY_BATCH})
  # In a batch every source but the first counts as an included file, so g++ would warn about
  # each file-local type used in a class of a named namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# ccache: the source root as base directory, so the absolute paths on a compile line (sources,
# include folders) become relative before they are hashed and the compiler sees relative paths
# (__FILE__ and debug information then no longer name the folder); the working folder out of the
# hash; the precompiled headers' own checks relaxed as ccache requires for them; room for the
# objects of the main and the clang build of several clones; a precompiled header made without
# its previous output beside it (compiler-launcher.sh), so that a rebuild matches a fresh clone.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_qv_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_MAXSIZE=12G
    sh ${CMAKE_SOURCE_DIR}/cmake/compiler-launcher.sh ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_qv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_qv_launcher})
endif()

# The source root off every expansion of __FILE__ (gtest's and assert's messages among them): a
# batch of a unity build names its sources by absolute path, which would otherwise reach the
# preprocessed text that ccache hashes and keep a clone in another folder from every test object
# of the first. ccache hashes the map by its new half. Paths stay whole in the debug information,
# so a debugger finds the sources.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

# Linker: mold, else lld, else the default.
include(CheckLinkerFlag)
foreach(_qv_ld mold lld)
  check_linker_flag(CXX "-fuse-ld=${_qv_ld}" QUIVEN_HAVE_LD_${_qv_ld})
  if(QUIVEN_HAVE_LD_${_qv_ld})
    add_link_options(-fuse-ld=${_qv_ld})
    break()
  endif()
endforeach()

# Precompiled headers. A precompiled header is only valid for compile lines whose code-affecting
# flags match the ones it was made with, so there is one host target per kind of compile line: a
# library or an executable (PIC or PIE, default or hidden visibility), with or without GoogleTest, with or without Qt. Every
# other target reuses its host's header. A mismatch is harmless (the compiler reads the headers
# as text again) but slow: -Winvalid-pch makes it visible.
set(QUIVEN_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <string> <string_view> <thread> <type_traits> <utility> <vector>)
set(QUIVEN_PCH_LIBS <nlohmann/json.hpp> <fmt/format.h>)
# GoogleTest only: three tests use its mocking library and include it themselves.
set(QUIVEN_PCH_TEST <gtest/gtest.h>)
set(QUIVEN_PCH_QT
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QHash> <QtCore/QList> <QtCore/QMap>
  <QtCore/QObject> <QtCore/QPointer> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>
  <QtCore/QUrl> <QtCore/QVariant>)
set(QUIVEN_PCH_QT_GUI
  <QtGui/QColor> <QtGui/QFont> <QtGui/QIcon> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPixmap>)
set(QUIVEN_PCH_QT_WIDGETS
  <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QLayout> <QtWidgets/QPushButton>
  <QtWidgets/QWidget>)

# fmt's package marks every user with a definition that its header reads; a precompiled header
# holding fmt is valid only where that definition is set, so every target gets it.
get_target_property(_qv_fmt_defs fmt::fmt INTERFACE_COMPILE_DEFINITIONS)
if(_qv_fmt_defs)
  add_compile_definitions(${_qv_fmt_defs})
endif()

# clang stamps a precompiled header with the time it was made, so a header rebuilt in the same
# folder would never match the objects cached on the last one. (It also writes its folder into the
# header, which is why test.sh builds the clang suite without precompiled headers.)
if(QUIVEN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

set(_qv_pch_dir ${CMAKE_BINARY_DIR}/pch)
file(MAKE_DIRECTORY ${_qv_pch_dir})
file(CONFIGURE OUTPUT ${_qv_pch_dir}/host.cpp CONTENT "int main() { return 0; }\n")

# _quiven_pch_host_name(<out-var> <kind> <test> <qt>): the host target for that kind of compile
# line. kind: lib, lib_hidden (hidden visibility) or exe; test: ON/OFF; qt: none, core, gui or
# widgets.
function(_quiven_pch_host_name out kind test qt)
  set(name qv_pch_${kind})
  if(test)
    string(APPEND name _test)
  endif()
  if(NOT qt STREQUAL "none")
    string(APPEND name _qt${qt})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Makes every host, in the top folder and out of the default build: a host is built only where a
# target reuses its header. Called once, before the modules.
function(quiven_make_pch_hosts)
  if(NOT QUIVEN_PCH)
    return()
  endif()
  set(qts none)
  if(TARGET Qt6::Core)
    list(APPEND qts core gui widgets)
  endif()
  foreach(kind lib lib_hidden exe)
    foreach(test OFF ON)
      foreach(qt ${qts})
        _quiven_pch_host_name(name ${kind} ${test} ${qt})
        _quiven_make_pch_host(${name} ${kind} ${test} ${qt})
      endforeach()
    endforeach()
  endforeach()
endfunction()

# _quiven_make_pch_host(<name> <kind> <test> <qt> [options...]): one host, its compile line with
# the options given (kept as QUIVEN_PCH_OPTIONS, so that a variant of it keeps them too).
function(_quiven_make_pch_host name kind test qt)
  if(kind MATCHES "^lib")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${_qv_pch_dir}/host.cpp)
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${_qv_pch_dir}/host.cpp)
  endif()
  set_target_properties(${name} PROPERTIES QUIVEN_PCH_KIND ${kind} QUIVEN_PCH_TEST ${test} QUIVEN_PCH_QT ${qt}
    QUIVEN_PCH_OPTIONS "${ARGN}")
  if(kind STREQUAL "lib_hidden")
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_compile_options(${name} PRIVATE ${QUIVEN_WARNINGS} ${ARGN})
  set(headers ${QUIVEN_PCH_STD} ${QUIVEN_PCH_LIBS})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  if(test)
    list(APPEND headers ${QUIVEN_PCH_TEST})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(${name} PRIVATE ${QUIVEN_TEST_OPTIONS})
  endif()
  if(qt STREQUAL "core")
    list(APPEND headers ${QUIVEN_PCH_QT})
    target_link_libraries(${name} PRIVATE Qt6::Core)
  elseif(qt STREQUAL "gui")
    list(APPEND headers ${QUIVEN_PCH_QT} ${QUIVEN_PCH_QT_GUI})
    target_link_libraries(${name} PRIVATE Qt6::Gui)
  elseif(qt STREQUAL "widgets")
    list(APPEND headers ${QUIVEN_PCH_QT} ${QUIVEN_PCH_QT_GUI} ${QUIVEN_PCH_QT_WIDGETS})
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# quiven_precompile_for(<target> <options...>): moves a target that compiles with options of its
# own that a precompiled header must match (the fuzzer's coverage hooks, the fuzz targets'
# optimisation) to a host made with its host's options and these.
function(quiven_precompile_for target)
  get_target_property(host ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT host)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${ARGN}" suffix)
  set(variant ${host}_${suffix})
  if(NOT TARGET ${variant})
    get_target_property(kind ${host} QUIVEN_PCH_KIND)
    get_target_property(test ${host} QUIVEN_PCH_TEST)
    get_target_property(qt ${host} QUIVEN_PCH_QT)
    get_target_property(options ${host} QUIVEN_PCH_OPTIONS)
    _quiven_make_pch_host(${variant} ${kind} ${test} ${qt} ${options} ${ARGN})
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${variant})
endfunction()

# _quiven_qt_level(<out-var> <libs...>): widgets, gui, core or none, for the Qt modules whose compile
# definitions reach a target through the libraries it links (public links of our own targets are
# followed; link-only ones bring no definitions). The libraries' public links form a graph in which
# many paths lead to the same library, and walking every path cost most of a configure: so each of
# our libraries' level is kept once known (global property _QUIVEN_QT_LEVEL_<lib>). It is known
# once every library under it exists: a folder may link a library that a later folder makes.
function(_quiven_qt_level out)
  _quiven_qt_level_walk(level complete ${ARGN})
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# _quiven_qt_level_walk(<level-var> <complete-var> <libs...>): the level, and whether every
# library named under the libraries exists yet.
function(_quiven_qt_level_walk out_level out_complete)
  set(rank 0)
  set(complete ON)
  set(names none core gui widgets)
  foreach(lib ${ARGN})
    set(r 0)
    if(lib MATCHES "^Qt6::(Widgets|Svg|SvgWidgets)$")
      set(r 3)
    elseif(lib MATCHES "^Qt6::Gui$")
      set(r 2)
    elseif(lib MATCHES "^Qt6::")
      set(r 1)
    elseif(lib MATCHES "::" OR lib MATCHES "^[-$/]")
      # Imported targets, link options and generator expressions bring no Qt of ours.
    elseif(TARGET ${lib})
      get_property(sub GLOBAL PROPERTY _QUIVEN_QT_LEVEL_${lib})
      if(NOT sub)
        set(sub none)
        set(sub_complete ON)
        get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
        if(deps)
          list(FILTER deps EXCLUDE REGEX "^\\$<LINK_ONLY:")
          _quiven_qt_level_walk(sub sub_complete ${deps})
        endif()
        if(sub_complete)
          set_property(GLOBAL PROPERTY _QUIVEN_QT_LEVEL_${lib} ${sub})
        else()
          set(complete OFF)
        endif()
      endif()
      list(FIND names ${sub} r)
    else()
      set(complete OFF)
    endif()
    if(r GREATER rank)
      set(rank ${r})
    endif()
  endforeach()
  list(GET names ${rank} level)
  set(${out_level} ${level} PARENT_SCOPE)
  set(${out_complete} ${complete} PARENT_SCOPE)
endfunction()

# quiven_precompile(<target> <lib|exe> <test ON|OFF> <libs...>): gives the target the precompiled
# header of its kind of compile line.
function(quiven_precompile target kind test)
  if(NOT QUIVEN_PCH)
    return()
  endif()
  _quiven_qt_level(qt ${ARGN})
  _quiven_pch_host_name(host ${kind} ${test} ${qt})
  target_precompile_headers(${target} REUSE_FROM ${host})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endfunction()
