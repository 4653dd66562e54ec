# The version resource of the pack's programs: what Explorer's properties and the elevation
# prompt show. One template (version_resource.rc.in) for all programs; the version is the
# project's (project() in the top CMakeLists.txt), the maker and product names are these.
set(PACK_COMPANY "ほしかげ堂")
set(PACK_PRODUCT "ほしかげ堂スペシャルパック")
set(PACK_COPYRIGHT "Copyright © 2026 ほしかげ堂")

# pack_version_resource(<program target> <file description>): gives the Windows program its
# version resource, e.g. pack_version_resource(placer "インストーラー").
function(pack_version_resource target description)
  set(PACK_VR_NAME ${target})
  set(PACK_VR_FILE ${target}.exe)
  set(PACK_VR_DESCRIPTION ${description})
  # FILEVERSION and PRODUCTVERSION take four numbers.
  set(numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN numbers "," PACK_VR_NUMBERS)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
