# Shared build rules: compiler flags for our own code, GoogleTest, and the
# way tests are registered so that Windows tests run under Wine.

set(ORVEL_IS_WINDOWS ${WIN32})

if(ORVEL_IS_WINDOWS AND CMAKE_CROSSCOMPILING)
  # Windows test programs run under Wine, in a prefix that lives inside the
  # build tree so a run never depends on the home directory.
  set(ORVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${ORVEL_WINE_PREFIX})
endif()

# A release build (scripts/release.sh) must give the same bytes from any
# checkout directory: the compiler writes file names relative to the
# checkout ("./src/...", "./build/..." for generated files), so no build
# path reaches a program. Only the release sets it: an absolute path on every
# command line would stop ccache sharing objects between checkouts.
option(ORVEL_RELEASE "Release build: no build paths in the programs" OFF)
if(ORVEL_RELEASE)
  # GCC tries the last prefix map first, so the build tree (which may lie
  # inside the checkout) comes last.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=./build>")
endif()

# The programs of a build (the shipped ones, the tools, the benchmarks, the
# fuzzers) land in <build>/bin, where they are easy to find. Nothing made
# for tests goes there: a Windows program loads a DLL from its own folder
# before any other, so a stand-in there would be loaded by every program
# beside it (orvel_refuse_test_libraries refuses one).
set(ORVEL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

# Warnings as errors, on our code only.
function(orvel_target_defaults target)
  # -Wrestrict is off: GCC 12 reports false positives inside std::string at
  # -O2 and above (GCC bug 105329).
  # For the compilers only: the resource compiler takes none of them.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror;-Wno-missing-field-initializers;-Wno-restrict>")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(ORVEL_IS_WINDOWS)
    target_compile_definitions(${target} PUBLIC UNICODE _UNICODE
      _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000
      WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
endfunction()

# Unity builds put several sources into one translation unit. The Windows
# headers define A/W macros (GetNamedSecurityInfo becomes
# GetNamedSecurityInfoW) that would rename a port's methods in the sources
# after such a file but not in those before it; so a source that includes
# a Windows header, directly or through our win32 headers, is compiled on
# its own.
function(orvel_unity_windows_apart)
  if(NOT ORVEL_IS_WINDOWS)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    if(EXISTS ${path})
      file(STRINGS ${path} includes REGEX "^#include (<windows\\.h>|\"[^\"]*win32/)")
      if(includes)
        set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# orvel_library(name SOURCES ... [DEPS ...])
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  orvel_target_defaults(${name})
  orvel_unity_windows_apart(${ARG_SOURCES})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# orvel_program(name SOURCES ... [DEPS ...] [WINDOWED] [WIDE_ENTRY] [TEST_HELPER])
# WINDOWED makes a Windows program of the windowed subsystem (no console);
# WIDE_ENTRY makes its entry point wmain / wWinMain (UTF-16 command line).
# The program lands in <build>/bin, unless it is a TEST_HELPER, a program
# only tests start, which stays in its folder's build directory.
function(orvel_program name)
  cmake_parse_arguments(ARG "WINDOWED;WIDE_ENTRY;TEST_HELPER" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orvel_target_defaults(${name})
  if(NOT ARG_TEST_HELPER)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVEL_BIN_DIR})
  endif()
  orvel_unity_windows_apart(${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ORVEL_IS_WINDOWS)
    if(ARG_WIDE_ENTRY)
      target_link_options(${name} PRIVATE -municode)
    endif()
    if(ARG_WINDOWED)
      target_link_options(${name} PRIVATE -mwindows)
    endif()
  endif()
endfunction()

# The version the programs report (kNumber of src/version/os_info.h), the
# one source of the version resources: ORVEL_VERSION, and ORVEL_VERSION_WORDS,
# the four comma-separated numbers of a VERSIONINFO.
function(orvel_read_version)
  set(header ${CMAKE_SOURCE_DIR}/src/version/os_info.h)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines REGEX "^inline constexpr std::string_view kNumber = \"[^\"]*\";$")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${header}: expected one line defining kNumber, found ${count}")
  endif()
  string(REGEX MATCH "kNumber = \"([^\"]*)\"" match "${lines}")
  set(version "${CMAKE_MATCH_1}")
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "kNumber \"${version}\" is not one to four numbers with dots between them")
  endif()
  string(REPLACE "." ";" words "${version}")
  foreach(word IN LISTS words)
    if(word GREATER 65535)
      message(FATAL_ERROR "kNumber \"${version}\": ${word} does not fit a version word")
    endif()
  endforeach()
  list(LENGTH words count)
  while(count LESS 4)
    list(APPEND words 0)
    math(EXPR count "${count} + 1")
  endwhile()
  string(REPLACE ";" "," words "${words}")
  set(ORVEL_VERSION ${version} PARENT_SCOPE)
  set(ORVEL_VERSION_WORDS ${words} PARENT_SCOPE)
endfunction()

# The commit the build is made from, for the version resources: the release
# build sets it; any other build takes the checkout's HEAD at build time.
set(ORVEL_COMMIT "" CACHE STRING "The commit named in the programs' version resource (empty: the checkout's HEAD)")

# orvel_program_resources(target DESCRIPTION text)
# The Windows program's one resource script, made from
# src/version/resources/program.rc.in: its embedded application manifest
# and its version resource (product, description, company, version, commit,
# original file name).
function(orvel_program_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT ORVEL_IS_WINDOWS)
    return()
  endif()
  set(resources ${CMAKE_SOURCE_DIR}/src/version/resources)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  if(NOT TARGET orvel_commit_header)
    add_custom_target(orvel_commit_header
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${generated}/commit.h
        "-DCOMMIT=${ORVEL_COMMIT}" -P ${resources}/commit_header.cmake
      BYPRODUCTS ${generated}/commit.h
      COMMENT "Commit of the version resources")
  endif()
  orvel_read_version()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(ORVEL_RC_FILE_NAME ${output_name}.exe)
  set(ORVEL_RC_INTERNAL_NAME ${output_name})
  set(ORVEL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  if(PrivateBuild STREQUAL "true")
    set(ORVEL_RC_PRODUCT Orvel_Private)
  else()
    set(ORVEL_RC_PRODUCT Orvel)
  endif()
  set(ORVEL_RC_COMPANY Orvel)
  set(ORVEL_RC_VERSION_WORDS ${ORVEL_VERSION_WORDS})
  set(ORVEL_RC_MANIFEST ${resources}/program.manifest)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${resources}/program.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  target_include_directories(${target} PRIVATE ${generated})
  set_source_files_properties(${script} PROPERTIES
    OBJECT_DEPENDS "${generated}/commit.h;${ORVEL_RC_MANIFEST}")
  add_dependencies(${target} orvel_commit_header)
endfunction()

function(orvel_setup_googletest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The test programs marked CONCURRENCY (see orvel_test).
  add_custom_target(orvel_concurrency_tests)
  if(ORVEL_IS_WINDOWS AND CMAKE_CROSSCOMPILING)
    # Make the Wine prefix once per build tree; every Windows test needs it.
    add_test(NAME wine_prefix_setup COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${ORVEL_WINE_PREFIX} --init)
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  endif()
endfunction()

# orvel_test(name SOURCES ... [DEPS ...] [WINDOWS_ONLY] [HOST_ONLY] [CONCURRENCY])
# One test program. On the host every test case becomes its own CTest entry;
# under Wine the whole program is one entry, because each Wine start costs
# about a second. CONCURRENCY marks a program whose tests exercise threads
# (queues, locks, tasks): its tests carry the CTest label "concurrency" and it
# belongs to the target `orvel_concurrency_tests`, which is what the
# ThreadSanitizer run of scripts/test-all.sh builds and runs.
function(orvel_test name)
  cmake_parse_arguments(ARG "WINDOWS_ONLY;HOST_ONLY;CONCURRENCY" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_WINDOWS_ONLY AND NOT ORVEL_IS_WINDOWS)
    return()
  endif()
  if(ARG_HOST_ONLY AND ORVEL_IS_WINDOWS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  orvel_target_defaults(${name})
  orvel_unity_windows_apart(${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(labels "")
  if(ARG_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(orvel_concurrency_tests ${name})
  endif()
  if(ORVEL_IS_WINDOWS)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 600
      ENVIRONMENT "ORVEL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${labels}")
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ORVEL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${labels}")
  endif()
endfunction()

# Adds every sub-folder of `folder` that has a CMakeLists.txt.
function(orvel_add_program_folders folder)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${folder}/*)
  foreach(child IN LISTS children)
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# libgcrypt (SHA-256, BLAKE2s, Curve25519), linked statically in both
# targets: target `orvel_gcrypt`. nlohmann/json for JSON output: `orvel_json`. On the host also utf8proc for Unicode
# normalisation (Windows has NormalizeString): target `orvel_unicode`.
function(orvel_setup_third_party)
  if(ORVEL_IS_WINDOWS)
    set(lib_dir /usr/x86_64-w64-mingw32/lib)
    set(gcrypt_include /usr/x86_64-w64-mingw32/include)
  else()
    set(lib_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
    set(gcrypt_include /usr/include)
  endif()
  find_file(ORVEL_GCRYPT_A libgcrypt.a PATHS ${lib_dir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_file(ORVEL_GPG_ERROR_A libgpg-error.a PATHS ${lib_dir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(orvel_gcrypt INTERFACE)
  target_include_directories(orvel_gcrypt SYSTEM INTERFACE ${gcrypt_include})
  target_link_libraries(orvel_gcrypt INTERFACE ${ORVEL_GCRYPT_A} ${ORVEL_GPG_ERROR_A})
  if(ORVEL_IS_WINDOWS)
    target_link_libraries(orvel_gcrypt INTERFACE ws2_32)
  endif()

  # nlohmann/json (Debian's nlohmann-json3-dev), header-only: target
  # `orvel_json`. The cross build sees only its own folder of the system
  # headers, through a link to it in the build tree.
  find_path(ORVEL_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(json_include ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${json_include})
  if(NOT EXISTS ${json_include}/nlohmann)
    file(CREATE_LINK ${ORVEL_JSON_INCLUDE}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  endif()
  add_library(orvel_json INTERFACE)
  target_include_directories(orvel_json SYSTEM INTERFACE ${json_include})

  add_library(orvel_unicode INTERFACE)
  if(ORVEL_IS_WINDOWS)
    target_link_libraries(orvel_unicode INTERFACE normaliz)
  else()
    find_library(ORVEL_UTF8PROC utf8proc REQUIRED)
    target_link_libraries(orvel_unicode INTERFACE ${ORVEL_UTF8PROC})
  endif()
endfunction()

# orvel_fuzzer(name SOURCES ... [DEPS ...] [INSTRUMENT targets...])
# A libFuzzer program, built only with clang and -DORVEL_FUZZ=ON, in a build
# directory of its own (see fuzz/run.sh). INSTRUMENT names the libraries
# under test: they are compiled with coverage, so it guides the search
# through them, and with the sanitizers. Undefined behaviour stops the run
# (and so fails the CI step) instead of being printed and passed over.
option(ORVEL_FUZZ "Build the fuzz targets (clang only)" OFF)
function(orvel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INSTRUMENT" ${ARGN})
  if(NOT ORVEL_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR ORVEL_IS_WINDOWS)
    return()
  endif()
  # The shared warning flags are GCC's; clang would reject the ones it does
  # not know under -Werror.
  set(common -fno-sanitize-recover=all -Wno-unknown-warning-option)
  foreach(lib IN LISTS ARG_INSTRUMENT)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-omit-frame-pointer ${common})
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  orvel_target_defaults(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined ${common})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVEL_BIN_DIR})
endfunction()

# Marks targets as stand-ins made for tests, never shipped. This is the one
# list of them: a release manifest may not trust their digests
# (orvel_refuse_test_libraries), and the shipped-programs check
# (scripts/check-windows-programs.sh) refuses any of them in a program's
# link, reading the list the build writes to <build>/standins.txt.
function(orvel_standin)
  set_property(GLOBAL APPEND PROPERTY ORVEL_STANDINS ${ARGN})
endfunction()

# The stand-ins of the build, in a stable order.
function(orvel_test_libraries out)
  get_property(found GLOBAL PROPERTY ORVEL_STANDINS)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A stand-in in <build>/bin (or a folder beneath it) would lie beside the
# programs, whose loader takes a DLL from the program's own folder first.
function(orvel_keep_standins_out_of_bin)
  foreach(standin IN LISTS ARGN)
    get_target_property(dir ${standin} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
      get_target_property(dir ${standin} BINARY_DIR)
    endif()
    cmake_path(IS_PREFIX ORVEL_BIN_DIR "${dir}" NORMALIZE in_bin)
    if(in_bin)
      message(FATAL_ERROR "The stand-in ${standin} would land in ${dir}, beside the "
        "programs of ${ORVEL_BIN_DIR}: give it a test folder of its own")
    endif()
  endforeach()
endfunction()

# With a release manifest (ORVEL_NATIVE_MANIFEST), the manifest may not trust
# the digest of any stand-in library the build makes: the manifest generator
# checks it against the files of all of them before the manifest's table is
# compiled. The manifest lists libraries only, so a stand-in program (the
# simulated system process) is not built for it. Called once every folder
# has been added.
function(orvel_refuse_test_libraries)
  if(NOT ORVEL_IS_WINDOWS)
    return()
  endif()
  orvel_test_libraries(standins)
  orvel_keep_standins_out_of_bin(${standins})
  set(lines "")
  set(library_lines "")
  set(libraries "")
  set(files "")
  foreach(standin IN LISTS standins)
    set(line "$<TARGET_FILE_NAME:${standin}>=$<TARGET_FILE:${standin}>\n")
    string(APPEND lines "${line}")
    get_target_property(type ${standin} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      string(APPEND library_lines "${line}")
      list(APPEND libraries ${standin})
      list(APPEND files $<TARGET_FILE:${standin}>)
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/standins.txt CONTENT "${lines}")
  if(NOT ORVEL_NATIVE_MANIFEST)
    return()
  endif()
  set(list_file ${CMAKE_BINARY_DIR}/standin_libraries.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${library_lines}")
  set(checked ${CMAKE_BINARY_DIR}/native_manifest_checked.cpp)
  add_custom_command(OUTPUT ${checked}
    COMMAND ${CMAKE_COMMAND} -DREFUSE_LIST=${list_file} -DMANIFEST=${ORVEL_NATIVE_MANIFEST}
      -DOUTPUT=${checked} -P ${CMAKE_SOURCE_DIR}/cmake/native_manifest.cmake
    DEPENDS ${libraries} ${files} ${list_file} ${ORVEL_NATIVE_MANIFEST}
      ${CMAKE_SOURCE_DIR}/cmake/native_manifest.cmake
    COMMENT "Native file manifest against the stand-ins: ${libraries}")
  add_custom_target(orvel_native_manifest_check DEPENDS ${checked})
  add_dependencies(orvel_dll_security orvel_native_manifest_check)
endfunction()
