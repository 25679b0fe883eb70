# Batched compiles ("unity builds") for the unoptimised test build: a target's sources are
# compiled a batch at a time, each batch one unit that includes its sources one after
# another, so the standard and project headers they share are parsed once a batch.
#
# In a batch, a source's file-local names, macros and file-scope `using namespace` reach
# the sources after it. tools/unity-groups sorts the sources so that this changes nothing:
# no batch holds two sources that define one file-local name (a helper overloaded across
# two files would silently take calls meant for the other's), and sources that leave a
# macro defined, open a namespace for the file or bring in Xlib compile alone. Before the
# target compiles, the build checks that the batches still fit the sources as they are
# now; when they no longer do, it fails once and CMake sorts them again at the next build.

# ks_unity(target batch): compiles target's sources in batches of at most batch sources.
function(ks_unity target batch)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/unity-groups ${batch} ${srcs}
    OUTPUT_FILE ${listing}.new RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "tools/unity-groups failed for ${target}")
  endif()
  file(COPY_FILE ${listing}.new ${listing} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listing} ${CMAKE_SOURCE_DIR}/tools/unity-groups)
  add_custom_command(OUTPUT ${listing}.ok
    COMMAND ${CMAKE_SOURCE_DIR}/tools/unity-groups --verify ${listing}
    COMMAND ${CMAKE_COMMAND} -E touch ${listing}.ok
    DEPENDS ${listing} ${srcs} ${CMAKE_SOURCE_DIR}/tools/unity-groups
    COMMENT "Checking the batches of ${target}")
  add_custom_target(${target}Batches DEPENDS ${listing}.ok)
  add_dependencies(${target} ${target}Batches)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A batched source is an included file to the compiler, which then warns about every
  # class with a base or member from a source's anonymous namespace.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  file(STRINGS ${listing} lines)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 batch_name)
    list(GET fields 1 src)
    if(NOT batch_name STREQUAL "alone")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${batch_name})
    endif()
  endforeach()
endfunction()
