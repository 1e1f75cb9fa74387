# Helpers shared by every CMakeLists.txt of the tree.

# Adds every folder below the given top folders that has a CMakeLists.txt
# (nested ones too: a folder never adds its own children).
function(xr_add_subdirs)
  foreach(top ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${top})
      continue()
    endif()
    file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${top}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l ${lists})
      get_filename_component(dir ${l} DIRECTORY)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endforeach()
  endforeach()
endfunction()

# xr_library(<name> SOURCES ... [DEPS ...] [PKG ...])
# One static library per component folder; the include root is the project
# root, so headers are included as "common/base/xr_root.h".
function(xr_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY XR_LIBRARIES ${name})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PKG)
    find_package(PkgConfig REQUIRED)
    foreach(p ${A_PKG})
      string(MAKE_C_IDENTIFIER ${p} pid)
      if(NOT TARGET PkgConfig::XR_${pid})
        pkg_check_modules(XR_${pid} REQUIRED IMPORTED_TARGET ${p})
        # The libraries by name (-lfoo) rather than by file, as pkg-config
        # gives them: a static link then takes their archives.
        set_target_properties(PkgConfig::XR_${pid} PROPERTIES
                              INTERFACE_LINK_LIBRARIES "${XR_${pid}_LIBRARIES}"
                              INTERFACE_LINK_DIRECTORIES "${XR_${pid}_LIBRARY_DIRS}")
      endif()
      target_link_libraries(${name} PUBLIC PkgConfig::XR_${pid})
    endforeach()
  endif()
endfunction()

# Whether <target> links GTK, itself or through what it links.
function(_xr_links_gtk target out)
  get_property(known GLOBAL PROPERTY "XR_LINKS_GTK_${target}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "XR_LINKS_GTK_${target}")
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # A cycle of static libraries ends here.
  set_property(GLOBAL PROPERTY "XR_LINKS_GTK_${target}" OFF)
  set(result OFF)
  if(target STREQUAL "PkgConfig::XR_gtk__2_0")
    set(result ON)
  elseif(TARGET ${target})
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(links)
      foreach(l ${links})
        if(NOT l MATCHES "^\\$<" AND NOT l STREQUAL target)
          _xr_links_gtk(${l} r)
          if(r)
            set(result ON)
            break()
          endif()
        endif()
      endforeach()
    endif()
  endif()
  set_property(GLOBAL PROPERTY "XR_LINKS_GTK_${target}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Whether a program linked with -static and the system libraries <libs> can
# be built here (their static archives installed), in <var>; false in
# sanitizer and fuzz builds, whose runtimes need the shared libraries.
function(xr_static_link_works var)
  if(XR_SANITIZE OR XR_FUZZ)
    set(${var} FALSE PARENT_SCOPE)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  set(CMAKE_REQUIRED_LIBRARIES ${ARGN})
  check_cxx_source_compiles("int main() { return 0; }" ${var})
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# Links <target> statically with <libraries> (project libraries) and the
# system libraries <SYSTEM ...>. The project's archives it reaches through
# them are named by file: their system libraries, which objects the target
# does not take may need, stay out of the link, and one that it took would
# fail it. The libraries' compile requirements apply as when linked.
function(xr_link_static target)
  cmake_parse_arguments(A "" "" "SYSTEM" ${ARGN})
  set(seen "")
  set(todo ${A_UNPARSED_ARGUMENTS})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    if(links)
      list(FILTER links EXCLUDE REGEX "^\\$<")
      list(APPEND todo ${links})
    endif()
  endwhile()
  foreach(l ${A_UNPARSED_ARGUMENTS})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${l},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  list(TRANSFORM seen REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE files)
  target_link_libraries(${target} PRIVATE -Wl,--start-group ${files} -Wl,--end-group ${A_SYSTEM})
  target_link_options(${target} PRIVATE -static)
  add_dependencies(${target} ${seen})
endfunction()

# At the end of the configuration: each library of several files parses
# the standard headers that most files include once, in a precompiled
# header of its own (parsing them was most of a file's compile), and a
# library that draws through GTK parses GTK's headers there too (nearly all
# its files include them through the drawing layer's; they were two thirds
# of such a file's compile).
function(xr_precompile_library_headers)
  get_property(libraries GLOBAL PROPERTY XR_LIBRARIES)
  foreach(l ${libraries})
    get_target_property(sources ${l} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources n)
    if(n LESS 4)
      continue()
    endif()
    set(headers "")
    _xr_links_gtk(${l} gtk)
    if(gtk)
      list(APPEND headers <gtk/gtk.h>)
    endif()
    # GCC loads its larger precompiled standard headers whole (for a small
    # file more than parsing them costs) and, given them so, warns of
    # bounds in its own string code: GCC takes GTK's only.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      list(APPEND headers <algorithm> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <cwchar> <memory>
           <new> <string> <utility> <vector>)
    endif()
    if(NOT headers)
      continue()
    endif()
    # C++ files only (a library may have C files of its own).
    list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${l} PRIVATE ${headers})
  endforeach()
endfunction()

# CTest's slots a processor. A drawing or waiting test holds one, a shard of
# tests that compute holds them all: a drawing test mostly waits for the
# program it drives (measured over the whole suite on two processors: the
# tests kept a third of them busy at four slots a processor), so six of them
# share a processor, and the suite's waits overlap. scripts/run-tests reads
# the figure from the build folder.
set(XR_TEST_SLOTS_PER_PROCESSOR 6)
file(WRITE ${CMAKE_BINARY_DIR}/test-slots-per-processor "${XR_TEST_SLOTS_PER_PROCESSOR}\n")

# The environment every test runs in, whatever the machine or the session
# it is started from has: no GTK theme (rc files), modules or input method,
# no session bus of a desktop (tests start their own), the C locale, the
# per-user configuration, data and caches in a folder of the build (the
# navigator's HOME is its root's, but libraries read the XDG folders), and
# the system's programs only (not a user's wrappers of python3 or others).
set(XR_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(XR_TEST_ENVIRONMENT env)
foreach(v GTK_MODULES GTK3_MODULES GTK_IM_MODULE_FILE XMODIFIERS DBUS_SESSION_BUS_ADDRESS LANGUAGE LC_ALL LC_CTYPE
          LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_MESSAGES LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE
          LC_MEASUREMENT LC_IDENTIFICATION)
  list(APPEND XR_TEST_ENVIRONMENT -u ${v})
endforeach()
list(APPEND XR_TEST_ENVIRONMENT PATH=/usr/sbin:/usr/bin:/sbin:/bin GTK_IM_MODULE=gtk-im-context-simple GTK2_RC_FILES=/dev/null GTK_RC_FILES=/dev/null
     LANG=C.UTF-8 XDG_CONFIG_HOME=${XR_TEST_HOME}/config XDG_DATA_HOME=${XR_TEST_HOME}/data
     XDG_CACHE_HOME=${XR_TEST_HOME}/cache XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg)
file(MAKE_DIRECTORY ${XR_TEST_HOME}/config ${XR_TEST_HOME}/data ${XR_TEST_HOME}/cache)

# xr_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# The tests of one source file: an object library of that name (a folder's
# CMakeLists.txt adds definitions, libraries and dependencies to it as to a
# program), linked into the folder's test program, <folder>_tests, or for
# files labelled "xvfb" <folder>_xvfb_tests and for those labelled "waits"
# <folder>_waits_tests: one link and one listing a folder rather than one a
# file.
function(xr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} xr_testsupport GTest::gmock GTest::gtest)
  # The source and build folders are compiled in: test discovery splits an
  # ENVIRONMENT list, so it carries the stage folder only.
  target_compile_definitions(${name} PRIVATE XR_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             XR_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TARGET xr_test_pch)
    # The parsed header's options: threads on in every test.
    target_precompile_headers(${name} REUSE_FROM xr_test_pch)
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  set(kind tests)
  if("xvfb" IN_LIST A_LABELS)
    set(kind xvfb_tests)
  elseif("waits" IN_LIST A_LABELS)
    set(kind waits_tests)
  endif()
  set_property(DIRECTORY APPEND PROPERTY XR_TEST_OBJECTS_${kind} ${name})
  get_property(scheduled DIRECTORY PROPERTY XR_TEST_PROGRAMS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY XR_TEST_PROGRAMS_SCHEDULED ON)
    cmake_language(DEFER CALL _xr_test_programs)
  endif()
endfunction()

# Test files compiled together, XR_TEST_BATCH_SIZE (at most) to one source:
# the headers and the instantiations they share are compiled once a batch
# rather than once a file. Clang's trees only (the sanitizer tree builds the
# tests): GCC takes a file included into another as a header and warns of
# its fixtures in anonymous namespaces.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(xr_default_batch 8)
else()
  set(xr_default_batch 1)
endif()
set(XR_TEST_BATCH_SIZE ${xr_default_batch} CACHE STRING "Test files compiled as one source (1: each alone)")

# The objects of <program>: files whose objects were given the same compile
# settings are compiled in batches by one object library,
# <program>_batch<N> (the union of their libraries); a file with settings of
# its own keeps its object. The objects of xr_test() then only hold the
# settings (and a compile command of their own for the tools that read one)
# and are left out of the build.
function(_xr_test_batches program objects)
  set(groups "")
  foreach(o ${objects})
    set(key "")
    foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(v ${o} ${p})
      string(APPEND key "${p}=${v}\n")
    endforeach()
    string(MD5 id "${key}")
    if(NOT DEFINED members_${id})
      list(APPEND groups ${id})
    endif()
    list(APPEND members_${id} ${o})
  endforeach()
  set(n 0)
  foreach(id ${groups})
    list(LENGTH members_${id} count)
    if(count EQUAL 1 OR XR_TEST_BATCH_SIZE LESS_EQUAL 1)
      foreach(o ${members_${id}})
        target_sources(${program} PRIVATE $<TARGET_OBJECTS:${o}>)
      endforeach()
      continue()
    endif()
    set(batch ${program}_batch${n})
    math(EXPR n "${n} + 1")
    add_library(${batch} OBJECT)
    list(GET members_${id} 0 first)
    foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      get_target_property(v ${first} ${p})
      if(v)
        set_property(TARGET ${batch} PROPERTY ${p} "${v}")
      endif()
    endforeach()
    get_target_property(pch ${first} PRECOMPILE_HEADERS_REUSE_FROM)
    if(pch)
      target_precompile_headers(${batch} REUSE_FROM ${pch})
    endif()
    foreach(o ${members_${id}})
      get_target_property(sources ${o} SOURCES)
      get_target_property(dir ${o} SOURCE_DIR)
      foreach(f ${sources})
        get_filename_component(f ${f} ABSOLUTE BASE_DIR ${dir})
        target_sources(${batch} PRIVATE ${f})
      endforeach()
      get_target_property(l ${o} LINK_LIBRARIES)
      if(l)
        target_link_libraries(${batch} PRIVATE ${l})
      endif()
      get_target_property(d ${o} MANUALLY_ADDED_DEPENDENCIES)
      if(d)
        add_dependencies(${batch} ${d})
      endif()
      set_property(TARGET ${o} PROPERTY EXCLUDE_FROM_ALL ON)
    endforeach()
    set_target_properties(${batch} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${XR_TEST_BATCH_SIZE})
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:${batch}>)
  endforeach()
endfunction()

# At the end of a folder's CMakeLists.txt: its test programs, from the
# objects of its xr_test() calls with every library and dependency given
# to them.
function(_xr_test_programs)
  # Every test program carries the one list of the libraries' own leaks
  # (an object, so that the linker keeps it).
  if(NOT TARGET xr_lsan_suppressions)
    add_library(xr_lsan_suppressions OBJECT ${CMAKE_SOURCE_DIR}/tests/support/xr_lsan_suppressions.cpp)
  endif()
  xr_component_name(folder ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(kind tests xvfb_tests waits_tests)
    get_property(objects DIRECTORY PROPERTY XR_TEST_OBJECTS_${kind})
    if(NOT objects)
      continue()
    endif()
    set(program ${folder}_${kind})
    add_executable(${program})
    set(libraries "")
    foreach(o ${objects})
      get_target_property(l ${o} LINK_LIBRARIES)
      if(l)
        list(APPEND libraries ${l})
      endif()
      get_target_property(d ${o} MANUALLY_ADDED_DEPENDENCIES)
      if(d)
        add_dependencies(${program} ${d})
      endif()
    endforeach()
    _xr_test_batches(${program} "${objects}")
    list(REMOVE_DUPLICATES libraries)
    target_link_libraries(${program} PRIVATE ${libraries} xr_lsan_suppressions GTest::gtest_main)
    # Text is drawn with the staged fonts only, whatever the machine has.
    set(stage "XR_STAGE_DIR=${XR_STAGE_DIR}")
    set(fonts "FONTCONFIG_FILE=set:${XR_STAGE_DIR}/usr/share/kestrova/fonts.conf")
    # What the machine or a desktop session has set never reaches a test;
    # a program that draws runs on an X server of its own.
    set(runner ${XR_TEST_ENVIRONMENT})
    if(kind STREQUAL "xvfb_tests")
      list(APPEND runner ${CMAKE_SOURCE_DIR}/scripts/with-xvfb)
      set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
      # Each drawing test case is a CTest test on an X server of its own.
      # The cases are listed right after the link, so that the listing of
      # many programs runs in parallel within the build rather than one by
      # one each time CTest starts.
      gtest_discover_tests(${program} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           PROPERTIES ENVIRONMENT "${stage}" ENVIRONMENT_MODIFICATION "${fonts}" LABELS xvfb)
    elseif(kind STREQUAL "waits_tests")
      # Cases that spend their time waiting (for processes they start and
      # kill, for servers, for the clock) rather than computing: each is a
      # CTest test of its own holding one of CTest's slots, as a drawing
      # test does, instead of keeping a shard's processor while it waits.
      set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
      gtest_discover_tests(${program} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           PROPERTIES ENVIRONMENT "${stage}" ENVIRONMENT_MODIFICATION "${fonts}" LABELS waits)
    else()
      set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
      # The other cases run in a few processes a program, GoogleTest's
      # shards of about 25 cases (a process under the sanitizers costs a
      # third of a second to start and end, more than most cases):
      # <program>/<shard> are the CTest tests; GTEST_FILTER picks cases.
      # A shard keeps a processor busy, a drawing test mostly waits (a
      # drive is replayed in real time: about an eighth of a processor on
      # average): CTest runs XR_TEST_SLOTS_PER_PROCESSOR jobs a processor
      # and gives a shard that many.
      set(cases 0)
      foreach(o ${objects})
        get_target_property(sources ${o} SOURCES)
        foreach(f ${sources})
          get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
          file(STRINGS ${f} defined REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
          list(LENGTH defined n)
          math(EXPR cases "${cases} + ${n}")
        endforeach()
      endforeach()
      math(EXPR shards "(${cases} + 24) / 25")
      if(shards LESS 1)
        set(shards 1)
      endif()
      math(EXPR last "${shards} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${program}/${i} COMMAND ${program})
        set_tests_properties(${program}/${i} PROPERTIES
                             ENVIRONMENT "${stage};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
                             ENVIRONMENT_MODIFICATION "${fonts}" PROCESSORS ${XR_TEST_SLOTS_PER_PROCESSOR})
      endforeach()
    endif()
  endforeach()
endfunction()

# xr_fuzz(<name> SOURCES ... [DEPS ...]): a libFuzzer target (XR_FUZZ builds,
# and clang's sanitizer build beside the tests).
function(xr_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  # Beside the tests (no coverage in the code under test) the harness
  # itself is instrumented for libFuzzer.
  if(NOT XR_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  # libFuzzer brings the C++ library in ahead of a shared sanitizer runtime,
  # which must come first: a fuzz target takes the runtime in whole.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer $<$<CXX_COMPILER_ID:Clang>:-static-libsan>)
  set_property(GLOBAL APPEND PROPERTY XR_FUZZ_TARGETS ${name})
endfunction()

# xr_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark program.
function(xr_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY XR_BENCH_TARGETS ${name})
endfunction()

# The library name of a component folder: common/db/qt -> xr_db_qt.
function(xr_component_name out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^(tests|bench|fuzz)/" "" rel "${rel}")
  string(REGEX REPLACE "^(common|apps|toolkit|platform)/" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  string(REPLACE "-" "_" rel "${rel}")
  set(${out} xr_${rel} PARENT_SCOPE)
endfunction()

# xr_component([DEPS ...] [PKG ...]): the static library of the current
# component folder, from every .cpp/.c file in it (subfolders excluded).
function(xr_component)
  cmake_parse_arguments(A "" "" "DEPS;PKG" ${ARGN})
  xr_component_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # Nothing built yet (or headers only).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    return()
  endif()
  xr_library(${name} SOURCES ${srcs} DEPS ${A_DEPS} PKG ${A_PKG})
endfunction()

# Calls <kind>(<target> SOURCES <file> DEPS <component library> <DEPS...>
# [LABELS ...]) for every <prefix>*.cpp of the current folder.
function(_xr_component_programs kind prefix)
  cmake_parse_arguments(A "" "" "DEPS;WAITING" ${ARGN})
  xr_component_name(lib ${CMAKE_CURRENT_SOURCE_DIR})
  set(deps ${A_DEPS})
  if(TARGET ${lib})
    list(PREPEND deps ${lib})
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}*.cpp)
  foreach(f ${files})
    get_filename_component(base ${f} NAME_WE)
    if(kind STREQUAL "test")
      set(labels "")
      if(base MATCHES "_xvfb$")
        set(labels xvfb)
      elseif(${base}.cpp IN_LIST A_WAITING)
        set(labels waits)
      endif()
      xr_test(${lib}_${base} SOURCES ${f} DEPS ${deps} LABELS ${labels})
    elseif(kind STREQUAL "bench")
      xr_bench(${base} SOURCES ${f} DEPS ${deps})
    else()
      xr_fuzz(${base} SOURCES ${f} DEPS ${deps})
    endif()
  endforeach()
endfunction()

# xr_component_tests([DEPS ...] [WAITING file ...]): one test program per
# test_*.cpp in the current folder, linked with the component's library and
# DEPS. A file named test_*_xvfb.cpp gets the label "xvfb" (runs under Xvfb);
# the files named after WAITING, whose cases mostly wait, the label "waits"
# (<folder>_waits_tests, each case a CTest test of its own).
function(xr_component_tests)
  _xr_component_programs(test test_ ${ARGN})
endfunction()

# xr_component_benches([DEPS ...]): one benchmark program per bench_*.cpp.
function(xr_component_benches)
  _xr_component_programs(bench bench_ ${ARGN})
endfunction()

# xr_component_fuzzers([DEPS ...]): one libFuzzer target per fuzz_*.cpp.
function(xr_component_fuzzers)
  _xr_component_programs(fuzz fuzz_ ${ARGN})
endfunction()

# xr_generate_images(<target> <desc-file> <out-dir>): draws the images of a
# description file (tools/imagegen) into out-dir at build time. <target> is a
# custom target that other targets can depend on.
function(xr_generate_images target desc outdir)
  get_filename_component(desc_abs ${desc} ABSOLUTE)
  get_filename_component(desc_name ${desc} NAME)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.images)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND xr-imagegen ${desc_abs} ${outdir} ${stamp}
    DEPENDS ${desc_abs} xr-imagegen
    COMMENT "Drawing images of ${desc_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
