# rte_forbid_links(TARGET t FORBID a b ...): fails the configuration when
# t links any of the targets a, b, ... however far down (through the
# libraries it links and theirs, private ones included, since a static
# library's private links end up on the program's link line).  Run at the
# end of the top directory, when every target is known.
function(rte_forbid_links)
  cmake_parse_arguments(F "" "TARGET" "FORBID" ${ARGN})
  # A deferred call reads its arguments when it runs: bind them now.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                   CALL rte_check_links ${F_TARGET} ${F_FORBID})")
endfunction()

function(rte_check_links target)
  set(forbid ${ARGN})
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t IN_LIST forbid)
      message(FATAL_ERROR "${target} links ${t}, which it must not: "
                          "it takes the serial layer alone")
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${t} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link ${links})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT link MATCHES "^\\$<")
          list(APPEND queue ${link})
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
