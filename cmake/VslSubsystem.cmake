# One static library per subsystem, from every source below its folders.
set(VSL_SUBSYSTEMS "" CACHE INTERNAL "")

function(vsl_subsystem name)
  set(globs "")
  foreach(dir IN LISTS ARGN)
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c
                      ${CMAKE_SOURCE_DIR}/src/${dir}/*.S)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC vsl_flags SDL3::SDL3 ${CMAKE_DL_LIBS} pthread)
  set(VSL_SUBSYSTEMS ${VSL_SUBSYSTEMS} ${name} CACHE INTERNAL "")
endfunction()

# The layers call each other both ways (start-up calls the engine, the engine
# calls the platform): link every subsystem whole.
function(vsl_link_all target)
  target_link_libraries(${target} PRIVATE vsl_flags "$<LINK_LIBRARY:WHOLE_ARCHIVE,${VSL_SUBSYSTEMS}>")
endfunction()
