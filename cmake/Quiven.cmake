# Build helpers shared by every module. Conventions:
#   src/platform/<name>  -> library target qv_platform_<name>
#   src/<module>         -> library target qv_<module> (src/maker: norb, arbel, memvo)
#   tests/<module>/...   -> test executables, labelled with <module> (tests/platform/x -> platform)
include(GoogleTest)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
if(NOT (QUIVEN_FUZZ OR QUIVEN_SANITIZE))
  find_package(benchmark REQUIRED)
endif()
if(NOT QUIVEN_FUZZ OR QUIVEN_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network DBus Test)
  # Awaitable operations are QCoro tasks on the Qt main thread.
  find_package(QCoro6 REQUIRED COMPONENTS Core)
endif()

set(QUIVEN_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Test executables need no more debug information than a backtrace's lines, and compile
# faster lightly optimised; the libraries they test are built as the programs use them. Under
# clang's sanitizers, unoptimised test code compiles in well under half the time (g++ is faster
# at -Og), while the libraries it drives keep their optimisation. Fuzz targets stay lightly
# optimised: each runs a fixed number of inputs through the decoders their sources instantiate.
set(QUIVEN_FUZZ_TARGET_OPTIONS -Og -g1)
if((QUIVEN_SANITIZE OR QUIVEN_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUIVEN_TEST_OPTIONS -O0 -g1)
else()
  set(QUIVEN_TEST_OPTIONS ${QUIVEN_FUZZ_TARGET_OPTIONS})
endif()

# The sanitizer tests and the fuzz targets share one build when both options are on (test.sh
# does so with clang): the libraries under them are then compiled once, with AddressSanitizer and
# UBSan, and undefined behaviour stops the program. The fuzzer's coverage hooks go only into the
# fuzz targets and the libraries they link (quiven_instrument_fuzzed_code): the hooks guide
# libFuzzer and nothing else, and they cost a third of the compile time of every object they are
# in, the test programs' and the views' among them.
if(QUIVEN_SANITIZE OR QUIVEN_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 hides std::expected from clang unless the concepts level reads C++20.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

# In the sanitizer and fuzz builds only the targets they need are built.
if(QUIVEN_SANITIZE OR QUIVEN_FUZZ)
  set(QUIVEN_LIB_SCOPE EXCLUDE_FROM_ALL)
else()
  set(QUIVEN_LIB_SCOPE "")
endif()

function(quiven_add_subdirs parent)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${parent} ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${parent}/${child} ${CMAKE_BINARY_DIR}/${parent}/${child})
    endif()
  endforeach()
endfunction()

# quiven_add_library(<target> [STATIC|SHARED] [HIDDEN] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# HIDDEN: symbols and inline functions hidden by default (a library that exports a chosen few).
# The folder's parent of src/ is on the include path, so headers are included as
# "platform/dispatch/Queue.h", "driver/nvme_status.h" and so on.
function(quiven_add_library target)
  cmake_parse_arguments(A "SHARED;STATIC;HIDDEN" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  endif()
  add_library(${target} ${kind} ${QUIVEN_LIB_SCOPE} ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUIVEN_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_HIDDEN)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    quiven_precompile(${target} lib_hidden OFF ${A_PUBLIC_LIBS} ${A_PRIVATE_LIBS})
  else()
    quiven_precompile(${target} lib OFF ${A_PUBLIC_LIBS} ${A_PRIVATE_LIBS})
  endif()
endfunction()

function(_quiven_test_label out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 first)
  set(${out} ${first} PARENT_SCOPE)
endfunction()

# quiven_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [SANITIZE] [ENV k=v ...] [TIMEOUT s])
# A GoogleTest executable; each test case becomes a ctest test labelled with the module folder.
# SANITIZE also builds it in the AddressSanitizer/UBSan build; in that build nothing else is built.
# A folder whose every test belongs there sets QUIVEN_SANITIZE_FOLDER, which its subfolders inherit.
function(quiven_add_test name)
  cmake_parse_arguments(A "SANITIZE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(QUIVEN_SANITIZE_FOLDER)
    set(A_SANITIZE ON)
  endif()
  if((QUIVEN_FUZZ AND NOT QUIVEN_SANITIZE) OR (QUIVEN_SANITIZE AND NOT A_SANITIZE))
    return()
  endif()
  _quiven_test_label(module)
  add_executable(${name} ${A_SOURCES})
  if(QUIVEN_SANITIZE)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QUIVEN_WARNINGS} ${QUIVEN_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  quiven_precompile(${name} exe ON ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(labels ${module} ${A_LABELS})
  if(QUIVEN_SANITIZE)
    list(APPEND labels sanitize)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT})
  # The discovered tests get their labels and environment from a script that ctest reads after
  # the list: through the discovery's PROPERTIES a list (of labels, of variables) would arrive
  # flattened, so only its first item would be set.
  set(props "LABELS [==[${labels}]==]")
  if(A_ENV)
    string(APPEND props " ENVIRONMENT [==[${A_ENV}]==]")
  endif()
  set(props_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(GENERATE OUTPUT ${props_script} CONTENT
"if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_script})
endfunction()

# quiven_add_fuzzer(<name> SOURCES ... [LIBS ...] [SEEDS dir])
# In the fuzz build: a libFuzzer executable run for QUIVEN_FUZZ_RUNS iterations under ctest, from a
# fixed seed (QUIVEN_FUZZ_SEED) so that a run under ctest is the same on every machine and a failure
# it shows comes back when it is run again; searching further is for longer runs by hand.
# In the ordinary build: the same entry point linked with a small driver that replays the seed
# files, so the harness always compiles and its seeds stay valid.
function(quiven_add_fuzzer name)
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(QUIVEN_SANITIZE AND NOT QUIVEN_FUZZ)
    return()
  endif()
  _quiven_test_label(module)
  if(QUIVEN_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY QUIVEN_FUZZ_TARGETS ${name})
  else()
    add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QUIVEN_FUZZ_TARGET_OPTIONS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  quiven_precompile(${name} exe OFF ${A_LIBS})
  set(seed_args "")
  if(A_SEEDS)
    set(seed_args ${A_SEEDS})
  endif()
  if(QUIVEN_FUZZ)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${name} COMMAND ${name} -runs=${QUIVEN_FUZZ_RUNS} -seed=${QUIVEN_FUZZ_SEED} -max_len=8192 -timeout=10 ${corpus} ${seed_args})
  else()
    add_test(NAME ${name} COMMAND ${name} ${seed_args})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${module};fuzz" TIMEOUT 600)
endfunction()

# quiven_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark executable. Under ctest it is only a smoke run, <name>_smoke (label bench
# only), that runs once briefly so that it keeps working; its figures are ratios against a
# baseline measured in the same run, and whether they meet their goals is for the benchmark runs.
function(quiven_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(QUIVEN_SANITIZE OR QUIVEN_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  quiven_precompile(${name} exe OFF ${A_LIBS})
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.01)
  set_tests_properties(${name}_smoke PROPERTIES LABELS "bench" TIMEOUT 300)
endfunction()

# _quiven_link_closure(<out-var> <targets...>): our own targets among the given ones and every
# library they link, directly or through others (public and private links alike: a private link
# of a static library is code of the program all the same).
function(_quiven_link_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(imported OR aliased)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${item} LINK_LIBRARIES)
    endif()
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# quiven_instrument_fuzzed_code(): in the fuzz build, the coverage hooks for every fuzz target and
# every library of ours it links. Called once, after every folder has made its targets.
function(quiven_instrument_fuzzed_code)
  if(NOT QUIVEN_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY QUIVEN_FUZZ_TARGETS)
  _quiven_link_closure(targets ${fuzzers})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>)
    endif()
  endforeach()
  list(LENGTH targets count)
  message(STATUS "Coverage hooks for libFuzzer in ${count} targets")
endfunction()
