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
# clang's sanitizers, unoptimised code compiles in well under half the time (g++ is faster at
# -Og), and the libraries are unoptimised there too (CMakeLists.txt). Fuzz targets stay lightly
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
# Every function and data object in a section of its own, so that the programs' links
# (quiven_program, --gc-sections) keep only what is reached: a unity batch is otherwise one code
# section, kept whole for any one function of it, and the code quiven Status runs at launch lay
# spread among the unused code of every batch, which the kernel's fault-around then brought in.
# The sanitizer and fuzz build links only tests, so it keeps whole sections.
if(NOT (QUIVEN_SANITIZE OR QUIVEN_FUZZ))
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# Each test program is compiled and run in one suite (test.sh runs two):
#  - the check suite, the clang build with AddressSanitizer and UBSan and the fuzz targets, runs
#    the programs marked SANITIZE (a folder marks all of its own with QUIVEN_SANITIZE_FOLDER): the
#    tests of code that reads what comes from outside the process, as bytes, files, other
#    processes or the network;
#  - the main suite runs every other program: among them the views' tests, the e2e and
#    real-window tests and whatever they run (the applications, the stand-in, the mock cloud).
# QUIVEN_SUITE=main leaves the check suite's programs and the fuzz targets' seed replays out of
# the main build; test.sh sets it, since its sanitizer build (the check build, or without clang a
# g++ one) follows. The default, all, builds every test program in one build, as a developer
# working on one module wants.
set(QUIVEN_SUITE all CACHE STRING "Test programs of this build: all, or main (those the check build does not run)")
set_property(CACHE QUIVEN_SUITE PROPERTY STRINGS all main)
if(NOT QUIVEN_SUITE MATCHES "^(all|main)$")
  message(FATAL_ERROR "QUIVEN_SUITE is all or main, not '${QUIVEN_SUITE}'")
endif()
if(QUIVEN_SANITIZE OR QUIVEN_FUZZ OR QUIVEN_SUITE STREQUAL "all")
  set(QUIVEN_CHECK_SUITE_HERE ON)
else()
  set(QUIVEN_CHECK_SUITE_HERE OFF)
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

# Every test runs with a home and XDG folders of the run's own, never the developer's: a test of
# the keychain, the defaults or the log store writes where the real programs would. ctest reads
# this script with the list of tests (the top folder's and each test folder's, so that a ctest of
# one folder gets it too) and sets the variables in its own environment, which every test and
# every test list's discovery inherits. The folders are those of QUIVEN_TEST_ROOT when it is set
# (test.sh makes one for each run), else test-home in the build folder. The temporary folder
# (TMPDIR) is QUIVEN_TEST_TMP, else tmp beside the home. The runtime and temporary folders hold
# sockets, whose paths must stay within 108 bytes: under a long root they go to short folders of
# /tmp named after the root (the same each run of the build, so they do not pile up).
set(QUIVEN_TEST_ENVIRONMENT_SCRIPT ${CMAKE_BINARY_DIR}/test-environment.cmake)
file(WRITE ${QUIVEN_TEST_ENVIRONMENT_SCRIPT} [==[
if(NOT DEFINED ENV{QUIVEN_TEST_ROOT} OR "$ENV{QUIVEN_TEST_ROOT}" STREQUAL "")
  set(ENV{QUIVEN_TEST_ROOT} "]==] "${CMAKE_BINARY_DIR}/test-home" [==[")
endif()
set(_qv_root "$ENV{QUIVEN_TEST_ROOT}")
set(ENV{HOME} "${_qv_root}/home")
set(ENV{XDG_CONFIG_HOME} "${_qv_root}/home/.config")
set(ENV{XDG_DATA_HOME} "${_qv_root}/home/.local/share")
set(ENV{XDG_STATE_HOME} "${_qv_root}/home/.local/state")
set(ENV{XDG_CACHE_HOME} "${_qv_root}/home/.cache")
set(_qv_runtime "${_qv_root}/run")
# The longest socket path a test makes lies about 85 bytes below the temporary folder (a test's
# folder, its program's, a runtime folder in it and the agent's socket name): a root whose folders
# would be longer than 22 bytes gets short ones of /tmp instead.
string(LENGTH "${_qv_root}/tmp" _qv_length)
string(MD5 _qv_hash "${_qv_root}")
string(SUBSTRING "${_qv_hash}" 0 8 _qv_hash)
if(_qv_length GREATER 22)
  set(_qv_runtime "/tmp/qv-${_qv_hash}/r")
endif()
set(ENV{XDG_RUNTIME_DIR} "${_qv_runtime}")
if(NOT DEFINED ENV{QUIVEN_TEST_TMP} OR "$ENV{QUIVEN_TEST_TMP}" STREQUAL "")
  if(_qv_length GREATER 22)
    set(ENV{QUIVEN_TEST_TMP} "/tmp/qv-${_qv_hash}/t")
  else()
    set(ENV{QUIVEN_TEST_TMP} "${_qv_root}/tmp")
  endif()
endif()
set(ENV{TMPDIR} "$ENV{QUIVEN_TEST_TMP}")
file(MAKE_DIRECTORY "$ENV{XDG_CONFIG_HOME}" "$ENV{XDG_DATA_HOME}" "$ENV{XDG_STATE_HOME}" "$ENV{XDG_CACHE_HOME}" "${_qv_runtime}"
  "$ENV{QUIVEN_TEST_TMP}")
file(CHMOD "${_qv_runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
]==])
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${QUIVEN_TEST_ENVIRONMENT_SCRIPT})

# quiven_test_temporary_folder(<label> DISCOVERED <variable> | TESTS <name>...): the tests get a
# temporary folder of their own in the run's (QUIVEN_TEST_TMP), so that what they leave behind is
# named by their label (test.sh reads it from the index beside the folders). DISCOVERED: the
# variable a test list defines when ctest reads it (gtest_discover_tests); TESTS: tests added with
# add_test, whose folder is appended to the TMPDIR ctest gives them. The folder's name is short,
# since sockets are made under it. A folder with a test of its own (add_test) calls this for it;
# the helpers here do for theirs.
function(quiven_test_temporary_folder label kind)
  string(MD5 hash "${label}")
  string(SUBSTRING "${hash}" 0 8 hash)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${label}_tmp.cmake)
  set(content "file(MAKE_DIRECTORY \"\$ENV{QUIVEN_TEST_TMP}/${hash}\" \"\$ENV{QUIVEN_TEST_TMP}.index\")
file(WRITE \"\$ENV{QUIVEN_TEST_TMP}.index/${hash}\" \"${label}\")
")
  if(kind STREQUAL "DISCOVERED")
    string(APPEND content "if(${ARGN})
  set_tests_properties(\${${ARGN}} PROPERTIES ENVIRONMENT_MODIFICATION \"TMPDIR=set:\$ENV{QUIVEN_TEST_TMP}/${hash}\")
endif()
")
  else()
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "TMPDIR=string_append:/${hash}")
  endif()
  file(WRITE ${script} "${content}")
  # The run's folders first, also for a ctest of this folder alone.
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT QUIVEN_TEST_ENVIRONMENT_SCRIPT IN_LIST includes)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QUIVEN_TEST_ENVIRONMENT_SCRIPT})
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# quiven_test_hooks(<target>... [SOURCES <file>...]): compiles the targets (or only the named
# sources of the one target) with QUIVEN_TEST_HOOKS defined where the test hooks are built
# (QUIVEN_TEST_HOOKS, with the Debug menu): the code of a hook stands under #ifdef QUIVEN_TEST_HOOKS,
# so that the release package has neither the hook nor its option's name. A hook's declaration
# stays in its header: a program of the release package that calls one does not link.
function(quiven_test_hooks)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  if(NOT QUIVEN_TEST_HOOKS)
    return()
  endif()
  foreach(target ${A_UNPARSED_ARGUMENTS})
    if(NOT TARGET ${target})
      continue()
    endif()
    if(A_SOURCES)
      set_property(SOURCE ${A_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS QUIVEN_TEST_HOOKS=1)
    else()
      target_compile_definitions(${target} PRIVATE QUIVEN_TEST_HOOKS=1)
    endif()
  endforeach()
endfunction()

# quiven_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [SANITIZE] [ENV k=v ...] [TIMEOUT s]
#                  [OWN_PROGRAM] [TEST_HOOKS])
# A GoogleTest executable; each test case becomes a ctest test labelled with the module folder.
# SANITIZE puts it in the check suite (see QUIVEN_SUITE above): the AddressSanitizer/UBSan build,
# where nothing else is built, and a main build of every program (QUIVEN_SUITE=all). A folder
# whose every test belongs there sets QUIVEN_SANITIZE_FOLDER, which its subfolders inherit. In a
# main build without the check suite's programs the target still exists, so that the folder's
# commands on it keep working, but it is neither built nor run.
#
# TEST_HOOKS marks a program whose tests drive a test hook (see quiven_test_hooks), as is every one
# whose environment names the build's test programs trusted peers (QUIVEN_TRUSTED_TEST_PROGRAMS):
# in a build without the hooks it is kept out the same way, neither built nor run, since its
# tests could not pass there.
#
# Test programs of one folder that would be compiled and run alike are built as one program (see
# _quiven_group_tests): each program pays a fixed cost (the precompiled header, gtest's and the JSON
# library's templates, the code of what it uses) that dwarfs a small test's own, and a program of
# a few sources leaves its unity batch mostly empty. <name> stays a target of its own, out of the
# default build, that collects what the folder's CMakeLists adds to it after this call (compile
# definitions, include folders, libraries, dependencies); at the end of the folder its sources go
# into the group's program. OWN_PROGRAM keeps a program apart: one whose file a test or script
# names, or one run as a child process by its tests.
function(quiven_add_test name)
  cmake_parse_arguments(A "SANITIZE;OWN_PROGRAM;TEST_HOOKS" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(QUIVEN_SANITIZE_FOLDER)
    set(A_SANITIZE ON)
  endif()
  if((QUIVEN_FUZZ AND NOT QUIVEN_SANITIZE) OR (QUIVEN_SANITIZE AND NOT A_SANITIZE))
    return()
  endif()
  if("${A_ENV}" MATCHES "QUIVEN_TRUSTED_TEST_PROGRAMS=")
    set(A_TEST_HOOKS ON)
  endif()
  _quiven_test_label(module)
  if((A_SANITIZE AND NOT QUIVEN_CHECK_SUITE_HERE) OR (A_TEST_HOOKS AND NOT QUIVEN_TEST_HOOKS))
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    return()
  endif()
  # What every test program links: the death-test children's temporary folders
  # (tests/support/TestProcessFolder.cpp) and, under the sanitizers, the leak suppressions. Compiled
  # once for all of them, where each program compiling its own copy cost a precompiled-header load
  # a program, and apart from the programs' unity batches.
  if(NOT TARGET qv_test_process)
    add_library(qv_test_process OBJECT ${CMAKE_SOURCE_DIR}/tests/support/TestProcessFolder.cpp)
    if(QUIVEN_SANITIZE)
      target_sources(qv_test_process PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
    endif()
    set_target_properties(qv_test_process PROPERTIES UNITY_BUILD OFF)
    target_compile_options(qv_test_process PRIVATE ${QUIVEN_WARNINGS} ${QUIVEN_TEST_OPTIONS})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QUIVEN_WARNINGS} ${QUIVEN_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE qv_test_process ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  quiven_precompile(${name} exe ON ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(labels ${module} ${A_LABELS})
  if(QUIVEN_SANITIZE)
    list(APPEND labels sanitize)
  endif()
  set_target_properties(${name} PROPERTIES
    QUIVEN_TEST_LABELS "${labels}"
    QUIVEN_TEST_ENV "${A_ENV}"
    QUIVEN_TEST_TIMEOUT "${A_TIMEOUT}"
    QUIVEN_TEST_SANITIZE "${A_SANITIZE}"
    QUIVEN_TEST_OWN "${A_OWN_PROGRAM}"
    QUIVEN_TEST_LIBS "${A_LIBS}")
  # The folder's ctest scripts run in the order they were added, and a later one may read this
  # program's list of tests (<name>_TESTS): a stand-in script keeps the place until the lists of
  # the folder's programs are known.
  set(slot ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_slot.cmake)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${slot})
  set_property(DIRECTORY APPEND PROPERTY QUIVEN_TESTS ${name})
  get_property(deferred DIRECTORY PROPERTY QUIVEN_TESTS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY QUIVEN_TESTS_DEFERRED ON)
    cmake_language(DEFER CALL _quiven_group_tests)
  endif()
endfunction()

# _quiven_test_key(<out-var> <target>): what must be equal for two test programs of a folder to be
# built as one: how ctest runs their tests (labels, environment, time-out, the sanitizer build),
# their own main() if they have one, and how their sources are compiled (definitions, options,
# include folders and the target properties the folders set). Libraries and dependencies are
# joined, not compared: a static library only adds what the program uses.
function(_quiven_test_key out target)
  set(key "")
  foreach(prop QUIVEN_TEST_LABELS QUIVEN_TEST_ENV QUIVEN_TEST_TIMEOUT QUIVEN_TEST_SANITIZE
      COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES COMPILE_FEATURES LINK_OPTIONS
      AUTOMOC AUTOUIC AUTORCC UNITY_BUILD)
    get_target_property(value ${target} ${prop})
    string(APPEND key "${prop}=${value}|")
  endforeach()
  get_target_property(own ${target} QUIVEN_TEST_OWN)
  if(own)
    string(APPEND key "own=${target}|")
  endif()
  # A source with a main() of its own decides how every test of its program starts (an
  # application object, arguments): only programs with the same main go together.
  _quiven_test_sources(sources ${target})
  foreach(path ${sources})
    if(EXISTS ${path})
      file(STRINGS ${path} mains REGEX "^[ \t]*int[ \t]+main[ \t]*\\(")
      if(mains)
        string(APPEND key "main=${path}|")
      endif()
    endif()
  endforeach()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# _quiven_group_tests(): at the end of a folder, one program for each set of its test programs with
# the same key; a set of one keeps its program. The tests keep their names (gtest's Suite.Name),
# labels, environment and time-out, and each still runs in a process of its own.
function(_quiven_group_tests)
  get_property(members DIRECTORY PROPERTY QUIVEN_TESTS)
  set(keys "")
  foreach(member ${members})
    _quiven_test_key(key ${member})
    string(MD5 key "${key}")
    list(FIND keys ${key} at)
    if(at EQUAL -1)
      list(LENGTH keys at)
      list(APPEND keys ${key})
    endif()
    list(APPEND group_${at} ${member})
  endforeach()

  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" stem "${rel}")
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES "")
  list(LENGTH keys count)
  set(number 0)
  foreach(at RANGE ${count})
    if(NOT DEFINED group_${at})
      continue()
    endif()
    set(group ${group_${at}})
    list(LENGTH group size)
    list(GET group 0 first)
    if(size EQUAL 1)
      set(program ${first})
    else()
      math(EXPR number "${number} + 1")
      set(program ${stem}_tests)
      if(number GREATER 1)
        set(program ${stem}_tests_${number})
      endif()
      if(TARGET ${program})
        message(FATAL_ERROR "The test program of ${CMAKE_CURRENT_SOURCE_DIR} would take the name of target ${program}")
      endif()
      _quiven_make_group_program(${program} ${group})
    endif()
    get_target_property(labels ${first} QUIVEN_TEST_LABELS)
    get_target_property(env ${first} QUIVEN_TEST_ENV)
    get_target_property(timeout ${first} QUIVEN_TEST_TIMEOUT)
    gtest_discover_tests(${program}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
    # The discovered tests get their labels and environment from a script that ctest reads after
    # the list: through the discovery's PROPERTIES a list (of labels, of variables) would arrive
    # flattened, so only its first item would be set.
    set(props "LABELS [==[${labels}]==]")
    if(env)
      string(APPEND props " ENVIRONMENT [==[${env}]==]")
    endif()
    set(props_script ${CMAKE_CURRENT_BINARY_DIR}/${program}_properties.cmake)
    file(GENERATE OUTPUT ${props_script} CONTENT
"if(${program}_TESTS)
  set_tests_properties(\${${program}_TESTS} PROPERTIES ${props})
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_script})
    quiven_test_temporary_folder(${program} DISCOVERED ${program}_TESTS)
    get_property(scripts_${first} DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES "")
    # A member's list of tests is its program's: a folder's own script that reads <member>_TESTS
    # keeps working (it picks its tests by name).
    foreach(member ${group})
      set(slot_content "")
      if(NOT member STREQUAL program)
        set(slot_content "set(${member}_TESTS \${${program}_TESTS})\n")
      endif()
      file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${member}_tests_slot.cmake CONTENT "${slot_content}")
    endforeach()
  endforeach()

  # Each program's scripts where its first member's stand-in stood, so a folder's script added
  # after a member reads the member's list as before.
  set(ordered ${QUIVEN_TEST_ENVIRONMENT_SCRIPT})
  foreach(script ${includes})
    if(script MATCHES "/([^/]+)_tests_slot\\.cmake$")
      set(slot_member ${CMAKE_MATCH_1})
      if(DEFINED scripts_${slot_member})
        list(APPEND ordered ${scripts_${slot_member}})
      endif()
    endif()
    list(APPEND ordered ${script})
  endforeach()
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${ordered})
endfunction()

# _quiven_test_sources(<out-var> <target>): the target's sources as absolute paths (a source of
# another folder, named by its path, stays one source when two members list it).
function(_quiven_test_sources out target)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND paths ${path})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# _quiven_make_group_program(<program> <members...>): one test program of the members' sources,
# compiled as they are (their keys are equal) and linked with every library any of them links.
# The members leave the default build; a target that depends on one still gets it built.
function(_quiven_make_group_program program)
  set(sources "")
  set(all_QUIVEN_TEST_LIBS "")
  set(all_LINK_LIBRARIES "")
  set(all_MANUALLY_ADDED_DEPENDENCIES "")
  set(listing "")
  foreach(member ${ARGN})
    _quiven_test_sources(member_sources ${member})
    list(APPEND sources ${member_sources})
    string(REPLACE ";" " " paths "${member_sources}")
    string(APPEND listing "${member} ${paths}\n")
    foreach(prop QUIVEN_TEST_LIBS LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
      get_target_property(value ${member} ${prop})
      if(value)
        list(APPEND all_${prop} ${value})
      endif()
    endforeach()
    set_target_properties(${member} PROPERTIES EXCLUDE_FROM_ALL ON QUIVEN_TEST_PROGRAM ${program})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  add_executable(${program} ${sources})
  list(GET ARGN 0 first)
  foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES COMPILE_FEATURES LINK_OPTIONS
      AUTOMOC AUTOUIC AUTORCC UNITY_BUILD)
    get_target_property(value ${first} ${prop})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${program} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all_LINK_LIBRARIES)
  target_link_libraries(${program} PRIVATE ${all_LINK_LIBRARIES})
  if(all_MANUALLY_ADDED_DEPENDENCIES)
    list(REMOVE_DUPLICATES all_MANUALLY_ADDED_DEPENDENCIES)
    add_dependencies(${program} ${all_MANUALLY_ADDED_DEPENDENCIES})
  endif()
  # The precompiled header of the group's compile line; its -Winvalid-pch came with the options.
  if(QUIVEN_PCH)
    list(REMOVE_DUPLICATES all_QUIVEN_TEST_LIBS)
    _quiven_qt_level(qt ${all_QUIVEN_TEST_LIBS})
    _quiven_pch_host_name(host exe ON ${qt})
    target_precompile_headers(${program} REUSE_FROM ${host})
  endif()
  set_target_properties(${program} PROPERTIES QUIVEN_TEST_MEMBERS "${ARGN}")
  file(RELATIVE_PATH bindir ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(REPLACE ";" " " members "${ARGN}")
  set_property(GLOBAL APPEND_STRING PROPERTY QUIVEN_TEST_PROGRAMS "${program} ${bindir} ${members}\n")
  set_property(GLOBAL APPEND_STRING PROPERTY QUIVEN_TEST_SOURCES "${listing}")
endfunction()

# quiven_write_test_programs(): the joined test programs, their folders and members
# (test-programs.txt) and each member's sources (test-sources.txt), for
# scripts/check-merged-programs.sh. Called once, after every folder has made its targets.
function(quiven_write_test_programs)
  get_property(programs GLOBAL PROPERTY QUIVEN_TEST_PROGRAMS)
  get_property(sources GLOBAL PROPERTY QUIVEN_TEST_SOURCES)
  file(WRITE ${CMAKE_BINARY_DIR}/test-programs.txt "${programs}")
  file(WRITE ${CMAKE_BINARY_DIR}/test-sources.txt "${sources}")
endfunction()

# quiven_add_fuzzer(<name> SOURCES ... [LIBS ...] [SEEDS dir])
# In the fuzz build: a libFuzzer executable run for QUIVEN_FUZZ_RUNS iterations under ctest, from a
# fixed seed (QUIVEN_FUZZ_SEED) so that a run under ctest is the same on every machine and a failure
# it shows comes back when it is run again; searching further is for longer runs by hand. The loop
# reads and makes inputs of at most 8 KiB: mutating a seed of 200 KB (a document nested a hundred
# thousand levels deep) made the runs of some targets up to fifteen times dearer. Each seed is
# therefore also run once whole, as the test <name>_seeds, where the deep documents are read.
# Elsewhere: the same entry point linked with a small driver that replays the seed files, so the
# harness always compiles and its seeds stay valid; a main build without the check suite
# (QUIVEN_SUITE=main) leaves it to the fuzz build, and a sanitizer build without the fuzz build
# (no clang) replays the seeds under the sanitizers.
function(quiven_add_fuzzer name)
  cmake_parse_arguments(A "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUIVEN_CHECK_SUITE_HERE)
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
  if(QUIVEN_FUZZ)
    # clang takes a precompiled header only at the optimisation it was made with.
    quiven_precompile_for(${name} ${QUIVEN_FUZZ_TARGET_OPTIONS})
  endif()
  set(seed_args "")
  if(A_SEEDS)
    set(seed_args ${A_SEEDS})
  endif()
  if(QUIVEN_FUZZ)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${name} COMMAND ${name} -runs=${QUIVEN_FUZZ_RUNS} -seed=${QUIVEN_FUZZ_SEED} -max_len=8192 -timeout=10 ${corpus} ${seed_args})
    set(tests ${name})
    if(A_SEEDS)
      # Given only files, libFuzzer runs each once, as long as it is.
      file(GLOB_RECURSE seed_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${A_SEEDS}/*)
      if(NOT seed_files)
        message(FATAL_ERROR "${name}: no seed file in ${A_SEEDS}")
      endif()
      list(SORT seed_files)
      add_test(NAME ${name}_seeds COMMAND ${name} -timeout=10 ${seed_files})
      list(APPEND tests ${name}_seeds)
    endif()
  else()
    add_test(NAME ${name} COMMAND ${name} ${seed_args})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS "${module};fuzz" TIMEOUT 600)
  quiven_test_temporary_folder(${name} TESTS ${tests})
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
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.01 --benchmark_repetitions=1)
  set_tests_properties(${name}_smoke PROPERTIES LABELS "bench" TIMEOUT 300)
  quiven_test_temporary_folder(${name}_smoke TESTS ${name}_smoke)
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
      quiven_precompile_for(${target} -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  list(LENGTH targets count)
  message(STATUS "Coverage hooks for libFuzzer in ${count} targets")
endfunction()

# quiven_program(<target>): one of the suite's programs. They all go into the build's bin/ folder,
# as an installation keeps them in one folder, so that each finds the others beside itself; each
# links libdrel so that the loader maps it when the program starts, though no code of the program
# calls into it (left to itself, the linker drops a library nothing uses).
set(CMAKE_LINK_LIBRARY_USING_QUIVEN_LOADED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_QUIVEN_LOADED_SUPPORTED TRUE)
function(quiven_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  cmake_parse_arguments(A "LOADS_LIBDREL" "" "" ${ARGN})
  if(NOT (QUIVEN_SANITIZE OR QUIVEN_FUZZ))
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  if(A_LOADS_LIBDREL)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:QUIVEN_LOADED,drel>")
  endif()
endfunction()
