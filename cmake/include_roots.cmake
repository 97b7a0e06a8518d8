# zoderavi_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
#
# Gives <target> an include folder in the build tree that holds only the named
# source folders (as links to them), so that "internal/tfplugin/value.h" keeps
# its spelling while a library and its users see only the layers it offers.
# The repository root is never an include folder of a library: with it, any
# header of any layer would compile from anywhere. tools/check_layers.py
# catches what include folders cannot (relative includes across folders).
function(zoderavi_include_root target scope)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  foreach(folder ${ARGN})
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
