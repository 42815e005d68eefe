# Run by CTest: registers one test per googletest suite of a test program, so that a sanitizer build
# starts one process per suite instead of one per test (each start costs a third of a second there).
# The list is made again only when the program is newer than it.
#   SPX_EXE, SPX_LABEL, SPX_WORKDIR, SPX_ENVIRONMENT, SPX_REGISTRY, SPX_LIST (the generated file)
if(NOT EXISTS "${SPX_EXE}")
  add_test("${SPX_LABEL}-tests_NOT_BUILT" "${SPX_LABEL}-tests_NOT_BUILT")
  # Labelled: a run of this label fails on it instead of leaving the program out unseen.
  set_tests_properties("${SPX_LABEL}-tests_NOT_BUILT" PROPERTIES LABELS "${SPX_LABEL}")
  return()
endif()
if(NOT EXISTS "${SPX_LIST}" OR NOT "${SPX_LIST}" IS_NEWER_THAN "${SPX_EXE}"
   OR NOT "${SPX_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  foreach(assignment IN LISTS SPX_ENVIRONMENT)
    string(REGEX MATCH "^([^=]+)=(.*)$" assignment "${assignment}")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endforeach()
  execute_process(COMMAND "${SPX_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${SPX_WORKDIR}" OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SPX_EXE} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  set(content "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite line starts in column one ("Suite." or "Prefix/Suite.  # TypeParam = ..."); tests are indented.
    if(line MATCHES "^([^ #]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content "add_test([==[${SPX_LABEL}:${suite}]==] [==[${SPX_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${SPX_LABEL}:${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${SPX_WORKDIR}]==]"
        " LABELS [==[${SPX_LABEL}]==] ENVIRONMENT [==[${SPX_ENVIRONMENT}]==]"
        " ENVIRONMENT_MODIFICATION [==[${SPX_REGISTRY}]==])\n")
    endif()
  endforeach()
  # A program that lists no tests (another main linked in before googletest's) would pass unseen.
  if(content STREQUAL "")
    set(content "add_test([==[${SPX_LABEL}-tests_LISTS_NO_TESTS]==] [==[${SPX_LABEL}-tests_LISTS_NO_TESTS]==])\n")
  endif()
  file(WRITE "${SPX_LIST}" "${content}")
endif()
include("${SPX_LIST}")
