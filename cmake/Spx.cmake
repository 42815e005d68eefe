# Build helpers shared by every folder.
#
# spx_library(<name> [SHARED] [LIBS <deps>...])
#   One library from every .cpp file of the calling folder (not tests/). A folder with headers only
#   gets an INTERFACE library. The repository root is the include root for everyone.
#
# spx_tests(<label> [LIBS <deps>...])
#   One GoogleTest program from the folder's tests/*.cpp, registered with CTest under <label>
#   (the folder's path with '/' turned into '-', e.g. driver-core).

function(spx_library name)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    if(ARG_SHARED)
      add_library(${name} SHARED ${sources})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

function(spx_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${label}-tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The tests' own code does little work: under the sanitizers it builds in half the time unoptimised,
  # while the code it tests keeps its level.
  if(SPX_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label}
    DISCOVERY_MODE PRE_TEST)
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

# spx_app_path(<program target>)
#   The install step writes the program's "App Paths" entry ("<name>.exe").
function(spx_app_path target)
  set_property(GLOBAL APPEND PROPERTY SPX_INSTALL_PROGRAMS ${target})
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
  get_property(scheduled GLOBAL PROPERTY SPX_INSTALL_MANIFEST_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY SPX_INSTALL_MANIFEST_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _spx_write_install_manifest)
  endif()
endfunction()

function(_spx_write_install_manifest)
  get_property(components GLOBAL PROPERTY SPX_INSTALL_COMPONENTS)
  get_property(programs GLOBAL PROPERTY SPX_INSTALL_PROGRAMS)
  set(content "")
  foreach(c IN LISTS components)
    string(APPEND content "component $<TARGET_FILE:${c}>\n")
  endforeach()
  foreach(p IN LISTS programs)
    string(APPEND content "program ${p}.exe $<TARGET_FILE:${p}>\n")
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
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install-manifest.txt CONTENT "${content}")
endfunction()

# The manifest exists even while no library or program is listed, so the install step always runs.
_spx_schedule_install_manifest()

# spx_outside_library(<Name> SOURCES <files>... [LIBS <deps>...])
#   An outside library the system loads at run time by absolute path: <Name>.so in the build's folder
#   of outside libraries (build/theme, the folder the install step registers for the skin engine and its
#   sister libraries). Its own copies of statically linked libraries stay its own (-Bsymbolic).
function(spx_outside_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/theme)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  set_property(GLOBAL PROPERTY SPX_INSTALL_THEME_FOLDER ${PROJECT_BINARY_DIR}/theme)
  _spx_schedule_install_manifest()
endfunction()

# spx_test_skins()
#   Copies the folder's tests/Theme/**.skin beside its test program, where a skinned window of the test
#   program finds its skin sections ("<program folder>\Theme\<section>.skin").
function(spx_test_skins)
  file(GLOB_RECURSE skins CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/Theme/*.skin)
  foreach(skin IN LISTS skins)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR}/tests ${skin})
    configure_file(${skin} ${CMAKE_CURRENT_BINARY_DIR}/${relative} COPYONLY)
  endforeach()
endfunction()
