# Version information stamped into programs.
#
# A Linux program has no version resource, so the build writes one: a version block
# (platform/VersionInfo.h) with one translation, US English (0409) in the Western code page
# (04E4), embedded in the program as the ELF section ".sowbrook.version" (not loaded into
# memory; read from the file). The program's FileVersion is
# "<major>.<minor>.<patch>.<build>": the project's VERSION and the build number.

if(NOT SOWBROOK_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOWBROOK_BUILD_NUMBER must be a number, not \"${SOWBROOK_BUILD_NUMBER}\"")
endif()
if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY objcopy)
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy (binutils) is needed to stamp version information")
endif()

# The program that writes a block (tools/make_version_block.cpp), run at build time.
add_executable(make_version_block ${PROJECT_SOURCE_DIR}/tools/make_version_block.cpp)
target_link_libraries(make_version_block PRIVATE platform)
sowbrook_warnings(make_version_block)

# sowbrook_stamp_version(<target> [BUILD_NUMBER <n>] [FILE_DESCRIPTION <text>]
#                        [LEGAL_COPYRIGHT <text>] [LEGAL_TRADEMARKS <text>] [COMMENTS <text>])
# Stamps the program <target> with its version block. BUILD_NUMBER defaults to
# SOWBROOK_BUILD_NUMBER, FILE_DESCRIPTION to the project's name. The block holds CompanyName
# "Brackwell", FileDescription, FileVersion, InternalName (the target's name), OriginalFilename
# (the program's file name), ProductName (the project's name), ProductVersion (the project's
# version), and LegalCopyright, LegalTradeMarks and Comments when given. Call it in the folder
# that defines <target>. The program is linked again whenever its block changes (another build
# number, other texts), and the block is added to the linked file after each link.
function(sowbrook_stamp_version target)
  cmake_parse_arguments(ARG ""
    "BUILD_NUMBER;FILE_DESCRIPTION;LEGAL_COPYRIGHT;LEGAL_TRADEMARKS;COMMENTS" "" ${ARGN})
  if(NOT DEFINED ARG_BUILD_NUMBER)
    set(ARG_BUILD_NUMBER ${SOWBROOK_BUILD_NUMBER})
  endif()
  if(NOT ARG_BUILD_NUMBER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The build number of ${target} must be a number, not \"${ARG_BUILD_NUMBER}\"")
  endif()
  if(NOT DEFINED ARG_FILE_DESCRIPTION)
    set(ARG_FILE_DESCRIPTION ${PROJECT_NAME})
  endif()
  set(parts)
  foreach(part MAJOR MINOR PATCH)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND parts 0)
    else()
      list(APPEND parts ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(APPEND parts ${ARG_BUILD_NUMBER})
  list(JOIN parts "." file_version)

  set(strings
    "CompanyName=Brackwell"
    "FileDescription=${ARG_FILE_DESCRIPTION}"
    "FileVersion=${file_version}"
    "InternalName=${target}"
    "OriginalFilename=$<TARGET_FILE_NAME:${target}>"
    "ProductName=${PROJECT_NAME}"
    "ProductVersion=${PROJECT_VERSION}")
  foreach(pair LEGAL_COPYRIGHT:LegalCopyright LEGAL_TRADEMARKS:LegalTradeMarks COMMENTS:Comments)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 option)
    list(GET pair 1 key)
    if(DEFINED ARG_${option})
      list(APPEND strings "${key}=${ARG_${option}}")
    endif()
  endforeach()

  set(block ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  add_custom_command(OUTPUT ${block}
    COMMAND make_version_block ${block} 0409 04E4 ${strings}
    DEPENDS make_version_block
    COMMENT "Writing the version block of ${target} (${file_version})"
    VERBATIM)
  target_sources(${target} PRIVATE ${block})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${block})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .sowbrook.version=${block}
            --set-section-flags .sowbrook.version=contents,readonly $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
