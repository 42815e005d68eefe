# Build helpers shared by every folder.
#
# spx_library(<name> [SHARED] [SIGNAL] [LIBS <deps>...] [DIRS <subfolders>...])
#   One library from every .cpp file of the calling folder and of the subfolders named (not tests/),
#   for a folder whose files are grouped by concern. A folder with headers only
#   gets an INTERFACE library. The repository root is the include root for everyone. A SHARED library
#   holds process-wide state: the build checks that nothing else carries a copy of it (spx_process_wide).
#   A SIGNAL library runs per-sample loops: it keeps -O1 in the sanitizer builds, where the rest
#   compiles at -O0, since its tests push millions of samples through it.
#
# spx_tests(<label> [LIBS <deps>...])
#   One GoogleTest program from the folder's tests/*.cpp, registered with CTest under <label>
#   (the folder's path with '/' turned into '-', e.g. driver-core): one CTest test per googletest test,
#   or per suite ("<label>:<suite>") in a sanitizer build.

function(spx_library name)
  cmake_parse_arguments(ARG "SHARED;SIGNAL" "" "LIBS;DIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir ${ARG_DIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  if(sources)
    if(ARG_SHARED)
      add_library(${name} SHARED ${sources})
      spx_process_wide(${name})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    if(ARG_SIGNAL AND SPX_SANITIZE)
      target_compile_options(${name} PRIVATE -O1)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Tests run the kernel host in their own process, even while a service runs for the user, and read a
# registry of the build's own (made by no one: a fresh machine's), never the user's.
set(SPX_TEST_ENVIRONMENT "SPX_IN_PROCESS=1")
set(SPX_TEST_REGISTRY "SPX_REGISTRY_FILE=set:${PROJECT_BINARY_DIR}/test-state/registry.dat")

function(spx_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${label}-tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main spx_sanitizer_defaults)
  # The tests' own code does little work: it builds in half the time unoptimised, while the code it tests
  # keeps its level.
  target_compile_options(${target} PRIVATE -O0)
  _spx_test_header(${target})
  if(SPX_SANITIZE)
    # A sanitizer process takes a third of a second to start: one per suite, not one per test.
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
      "set(SPX_EXE [==[$<TARGET_FILE:${target}>]==])
set(SPX_LABEL [==[${label}]==])
set(SPX_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(SPX_ENVIRONMENT [==[${SPX_TEST_ENVIRONMENT}]==])
set(SPX_REGISTRY [==[${SPX_TEST_REGISTRY}]==])
set(SPX_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/spx_suites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${label} ENVIRONMENT ${SPX_TEST_ENVIRONMENT} ENVIRONMENT_MODIFICATION ${SPX_TEST_REGISTRY}
      DISCOVERY_MODE PRE_TEST)
    # A program that lists no tests (another main linked in before googletest's) would pass unseen.
    add_test(NAME ${label}:ListsItsTests COMMAND ${target} --gtest_list_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${label}:ListsItsTests PROPERTIES LABELS ${label} ENVIRONMENT ${SPX_TEST_ENVIRONMENT}
      ENVIRONMENT_MODIFICATION ${SPX_TEST_REGISTRY} PASS_REGULAR_EXPRESSION "[A-Za-z0-9_/]+\\.[^\n]*\n  [A-Za-z0-9_/]")
  endif()
endfunction()

# The googletest header, precompiled once per build and read by every test file: parsing it took three
# seconds of each test file's compilation. Its one compilation goes through the compiler cache like any
# other, so a clone in another folder gets the same precompiled header and its test files hit the cache.
function(_spx_test_header target)
  if(NOT TARGET spx_test_header)
    set(source ${PROJECT_BINARY_DIR}/spx_test_header.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "")
    add_library(spx_test_header OBJECT ${source})
    target_link_libraries(spx_test_header PRIVATE GTest::gtest)
    target_precompile_headers(spx_test_header PRIVATE <gtest/gtest.h>)
    # The test programs' options: a precompiled header serves only files compiled as it was.
    set_target_properties(spx_test_header PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(spx_test_header PRIVATE -O0)
    # Some libraries' flags carry -pthread (it defines _REENTRANT): every test file is compiled with it.
    target_compile_options(spx_test_header PRIVATE -pthread)
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM spx_test_header)
endfunction()

# spx_resources(<target> <resource text>)
#   Compiles the resource text (res/<Name>.rtext) with the resource compiler into <Name>.crl beside the
#   target's binary, whenever the text or a file it names changes.
function(spx_resources target source)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(input ${source} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.crl)
  add_custom_command(OUTPUT ${output}
    COMMAND crlc ${input} ${output} ${output}.d
    DEPENDS crlc ${input}
    DEPFILE ${output}.d
    COMMENT "Compiling ${name}.crl"
    VERBATIM)
  add_custom_target(${target}-resources DEPENDS ${output})
  add_dependencies(${target} ${target}-resources)
endfunction()

# spx_module_resources(<target> <resource text>)
#   Compiles the resource text into the target's own image: the library or program then carries its
#   resources itself, found through its own module handle, as the resource library's are through its.
function(spx_module_resources target source)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(input ${source} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_module_resources.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND crlc --module ${input} ${output} ${output}.d
    DEPENDS crlc ${input}
    DEPFILE ${output}.d
    COMMENT "Compiling ${name} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# spx_component(<name> SOURCES <files>... [LIBS <deps>...] [TEST])
#   A component library <name>.so with the framework's four exports, loaded by absolute path through
#   Linkbase. Each library keeps its own module counters (-Bsymbolic). Unless TEST is given, the install
#   step registers it.
function(spx_component name)
  cmake_parse_arguments(ARG "TEST" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE spx_framework ${ARG_LIBS})
  # A library needs only the shared libraries it calls, as a DLL imports only what it uses.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--as-needed
    -Wl,-u,DllGetClassObject -Wl,-u,DllCanUnloadNow -Wl,-u,DllRegisterServer -Wl,-u,DllUnregisterServer)
  if(NOT ARG_TEST)
    set_property(GLOBAL APPEND PROPERTY SPX_INSTALL_COMPONENTS ${name})
    _spx_schedule_install_manifest()
  endif()
endfunction()

# spx_app_path(<program target> [NAMES <file name>...])
#   The install step writes the program's "App Paths" entry ("<name>.exe"), or one per name given.
function(spx_app_path target)
  cmake_parse_arguments(ARG "" "" "NAMES" ${ARGN})
  if(NOT ARG_NAMES)
    set(ARG_NAMES ${target}.exe)
  endif()
  foreach(name IN LISTS ARG_NAMES)
    set_property(GLOBAL APPEND PROPERTY SPX_INSTALL_PROGRAMS "${name}|${target}")
  endforeach()
  _spx_schedule_install_manifest()
endfunction()

# spx_inproc_server(<library target> <CLSID>)
#   The install step registers the library as the class's in-process server, as the system has its own
#   servers registered (HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32").
function(spx_inproc_server target clsid)
  set_property(GLOBAL APPEND PROPERTY SPX_INSTALL_SERVERS "${clsid}|${target}")
  _spx_schedule_install_manifest()
endfunction()

# The install manifest (build folder/install-manifest.txt): "component <path>",
# "program <Name.exe> <path>" and "server <CLSID> <path>" lines that the install step reads.
function(_spx_schedule_install_manifest)
  _spx_defer_once(_spx_write_install_manifest)
endfunction()

# Calls the function once, at the end of the top folder's configuration, however often it is asked for.
function(_spx_defer_once function)
  get_property(scheduled GLOBAL PROPERTY SPX_DEFERRED_${function})
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY SPX_DEFERRED_${function} TRUE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL ${function})
  endif()
endfunction()

function(_spx_write_install_manifest)
  get_property(components GLOBAL PROPERTY SPX_INSTALL_COMPONENTS)
  get_property(programs GLOBAL PROPERTY SPX_INSTALL_PROGRAMS)
  set(content "")
  foreach(c IN LISTS components)
    string(APPEND content "component $<TARGET_FILE:${c}>\n")
  endforeach()
  foreach(entry IN LISTS programs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 target)
    string(APPEND content "program ${name} $<TARGET_FILE:${target}>\n")
  endforeach()
  get_property(servers GLOBAL PROPERTY SPX_INSTALL_SERVERS)
  foreach(entry IN LISTS servers)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 clsid)
    list(GET parts 1 target)
    string(APPEND content "server ${clsid} $<TARGET_FILE:${target}>\n")
  endforeach()
  get_property(theme GLOBAL PROPERTY SPX_INSTALL_THEME_FOLDER)
  if(theme)
    string(APPEND content "theme ${theme}\n")
  endif()
  get_property(system GLOBAL PROPERTY SPX_INSTALL_SYSTEM_FOLDER)
  if(system)
    string(APPEND content "system ${system}\n")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install-manifest.txt CONTENT "${content}")
endfunction()

# The manifest exists even while no library or program is listed, so the install step always runs.
_spx_schedule_install_manifest()

# The Studio folder: every Studio deliverable sits there beside Studiodesk.crl, with the outside
# libraries the Studio components load from their own folder.
set(SPX_STUDIO_FOLDER ${PROJECT_BINARY_DIR}/studio)

# spx_outside_library(<Name> [STUDIO|SYSTEM] [FILE <file name>] SOURCES <files>... [LIBS <deps>...])
#   An outside library the system loads at run time by absolute path: <Name>.so (or the FILE name, such as
#   "Weftscheme.scm", a recording framework component) in the build's folder of outside libraries
#   (build/theme, the folder the install step registers for the skin engine and its sister libraries), or
#   with STUDIO in the Studio folder, with SYSTEM in the system folder (build/system, which the install step
#   records as the folder GetSystemDirectoryW names). Its own copies of statically linked libraries stay its own (-Bsymbolic).
function(spx_outside_library name)
  cmake_parse_arguments(ARG "STUDIO;SYSTEM" "FILE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_STUDIO)
    set(folder ${SPX_STUDIO_FOLDER})
  elseif(ARG_SYSTEM)
    set(folder ${PROJECT_BINARY_DIR}/system)
    set_property(GLOBAL PROPERTY SPX_INSTALL_SYSTEM_FOLDER ${folder})
    _spx_schedule_install_manifest()
  else()
    set(folder ${PROJECT_BINARY_DIR}/theme)
    set_property(GLOBAL PROPERTY SPX_INSTALL_THEME_FOLDER ${folder})
    _spx_schedule_install_manifest()
  endif()
  set(suffix ".so")
  if(ARG_FILE)
    string(REGEX MATCH "\\.[^.]*$" suffix ${ARG_FILE})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ${suffix} LIBRARY_OUTPUT_DIRECTORY ${folder})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
endfunction()

# spx_test_skins([DESTINATION <folder>])
#   Copies the folder's tests/Theme/**.skin beside its test program (the folder's build folder, or the
#   DESTINATION its program is built into), where a skinned window of the test program finds its skin
#   sections ("<program folder>\Theme\<section>.skin").
function(spx_test_skins)
  cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
  set(destination ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_DESTINATION)
    set(destination ${ARG_DESTINATION})
  endif()
  file(GLOB_RECURSE skins CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/Theme/*.skin)
  foreach(skin IN LISTS skins)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR}/tests ${skin})
    configure_file(${skin} ${destination}/${relative} COPYONLY)
  endforeach()
endfunction()

# spx_process_wide(<library target> [DEFINES <demangled names>...])
#   The shared library is the process's one copy of its state: the one-copy check (a test) fails when any
#   other library, program or archive of the build defines one of its global names, and when the library
#   lacks one of the DEFINES (the start of a demangled name as nm -C shows it, e.g. "CreateFileW(").
function(spx_process_wide target)
  cmake_parse_arguments(ARG "" "" "DEFINES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY SPX_PROCESS_WIDE ${target})
  set_property(GLOBAL APPEND PROPERTY SPX_PROCESS_WIDE_DEFINES_${target} ${ARG_DEFINES})
  _spx_defer_once(_spx_one_copy_check)
endfunction()

function(_spx_collect_binaries directory out)
  set(found "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirectories)
    _spx_collect_binaries(${sub} nested)
    list(APPEND found ${nested})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The manifest (build folder/one-copy-manifest.txt) for cmake/check_one_copy.sh, and its test.
function(_spx_one_copy_check)
  get_property(libraries GLOBAL PROPERTY SPX_PROCESS_WIDE)
  list(REMOVE_DUPLICATES libraries)
  set(content "")
  foreach(library IN LISTS libraries)
    set(prefix "own $<TARGET_FILE:${library}> ")
    string(APPEND content "${prefix}$<JOIN:$<TARGET_OBJECTS:${library}>,\n${prefix}>\n")
    get_property(defines GLOBAL PROPERTY SPX_PROCESS_WIDE_DEFINES_${library})
    foreach(name IN LISTS defines)
      string(APPEND content "expect $<TARGET_FILE:${library}> ${name}\n")
    endforeach()
  endforeach()
  _spx_collect_binaries(${PROJECT_SOURCE_DIR} binaries)
  foreach(b IN LISTS binaries)
    string(APPEND content "binary $<TARGET_FILE:${b}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/one-copy-manifest.txt CONTENT "${content}")
  add_test(NAME build-one-copy
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_one_copy.sh ${PROJECT_BINARY_DIR}/one-copy-manifest.txt)
  set_tests_properties(build-one-copy PROPERTIES LABELS build)
  # The check itself finds a copy: the first library's own objects, taken as binaries of the build.
  list(GET libraries 0 first)
  set(prefix "own $<TARGET_FILE:${first}> ")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/one-copy-selftest.txt CONTENT
    "${prefix}$<JOIN:$<TARGET_OBJECTS:${first}>,\n${prefix}>\nbinary $<JOIN:$<TARGET_OBJECTS:${first}>,\nbinary >\n")
  add_test(NAME build-one-copy-finds-a-copy
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_one_copy.sh ${PROJECT_BINARY_DIR}/one-copy-selftest.txt)
  set_tests_properties(build-one-copy-finds-a-copy PROPERTIES LABELS build
    PASS_REGULAR_EXPRESSION "\\.o [^ ]+: [0-9]+ names in all")
endfunction()
