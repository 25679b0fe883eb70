# System libraries per area. An area that uses a Debian package links it here, and
# scripts/setup installs the package.
function(ks_area_link area)
  if(TARGET ${area})
    target_link_libraries(${area} PUBLIC ${ARGN})
  endif()
endfunction()
