# The corpus replay of the sanitized test build (included by tests/fuzz/CMakeLists.txt
# when the targets are not built for libFuzzer). Each target's source becomes an object
# library whose entry points carry the target's name, so that all of them link into one
# program, FuzzReplay, beside the area libraries, the writers and the test fakes.

function(ks_fuzz_target name)
  add_library(${name} OBJECT ${name}.cpp)
  target_compile_definitions(${name} PRIVATE LLVMFuzzerTestOneInput=KsFuzzReplay_${name}
    LLVMFuzzerInitialize=KsFuzzInitialize_${name})
  # Only for the areas' include folders and definitions: the program links them.
  target_link_libraries(${name} PRIVATE ${KS_AREAS})
  set_property(GLOBAL APPEND PROPERTY KS_FUZZ_TARGETS ${name})
endfunction()

# After the declarations (which add libraries and shared sources to single targets): one
# program with every target, each shared source once, the test fakes from their library.
function(ks_fuzz_replay)
  get_property(names GLOBAL PROPERTY KS_FUZZ_TARGETS)
  set(table "")
  set(shared "")
  set(libraries "")
  foreach(name IN LISTS names)
    get_target_property(sources ${name} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT source STREQUAL "${name}.cpp" AND NOT source MATCHES "/tests/fakes/")
        list(APPEND shared ${source})
      endif()
    endforeach()
    set_property(TARGET ${name} PROPERTY SOURCES ${name}.cpp)
    get_target_property(linked ${name} LINK_LIBRARIES)
    foreach(library IN LISTS linked)
      if(NOT library IN_LIST KS_AREAS)
        list(APPEND libraries ${library})
      endif()
    endforeach()
    string(APPEND table "KS_FUZZ_REPLAY_TARGET(${name})\n")
  endforeach()
  list(REMOVE_DUPLICATES shared)
  list(REMOVE_DUPLICATES libraries)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/FuzzReplayTargets.inc CONTENT "${table}")

  add_executable(FuzzReplay FuzzReplay.cpp FuzzSupport.cpp ${shared})
  foreach(name IN LISTS names)
    target_sources(FuzzReplay PRIVATE $<TARGET_OBJECTS:${name}>)
  endforeach()
  target_include_directories(FuzzReplay PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(FuzzReplay PRIVATE KS_FUZZ_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  foreach(area IN LISTS KS_AREAS)
    target_link_libraries(FuzzReplay PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${area}>")
  endforeach()
  target_link_libraries(FuzzReplay PRIVATE ${libraries} KsTestFakes KsTestSupport)

  # Shards as the area tests have (GoogleTest's sharding variables), each in its own folder.
  math(EXPR last "${KS_TEST_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(dir ${CMAKE_BINARY_DIR}/tests/run/FuzzCorpus-${i})
    file(MAKE_DIRECTORY ${dir})
    add_test(NAME FuzzCorpus-${i} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-shard $<TARGET_FILE:FuzzReplay>
      WORKING_DIRECTORY ${dir})
    set_tests_properties(FuzzCorpus-${i} PROPERTIES ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${KS_TEST_SHARDS};GTEST_SHARD_INDEX=${i};UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1;ALSOFT_DRIVERS=null")
  endforeach()
endfunction()
cmake_language(DEFER CALL ks_fuzz_replay)
