# Writes the two files Debian asks of every package into OUTPUT_DIRECTORY:
# copyright (machine-readable, from LICENSE) and changelog (the Debian form
# of this version's section of CHANGELOG.md; gzipped by the caller).
#
#   cmake -DSOURCE_DIRECTORY=... -DOUTPUT_DIRECTORY=... -DVERSION=...
#         -DMAINTAINER=... -P debian-files.cmake
file(STRINGS ${SOURCE_DIRECTORY}/LICENSE license_lines)
set(holders)
set(license_text)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holders "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^MIT License$")
  elseif("${line}" STREQUAL "")
    if(NOT "${license_text}" STREQUAL "")
      string(APPEND license_text " .\n")
    endif()
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
if("${holders}" STREQUAL "")
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
file(WRITE ${OUTPUT_DIRECTORY}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quentrax

Files: *
Copyright: ${holders}
License: Expat
${license_text}")

# The section "## VERSION" of CHANGELOG.md, its items (and the text before
# them) as the entry's items, wrapped within 80 columns.
file(STRINGS ${SOURCE_DIRECTORY}/CHANGELOG.md changelog_lines)
set(in_section FALSE)
set(texts)
set(text)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ")
    set(in_section FALSE)
    if(line MATCHES "^## ${VERSION}( |$)")
      set(in_section TRUE)
    endif()
  elseif(in_section)
    if("${line}" STREQUAL "" OR line MATCHES "^- ")
      if(NOT "${text}" STREQUAL "")
        list(APPEND texts "${text}")
      endif()
      set(text)
    endif()
    # A semicolon would split the list of items.
    string(REGEX REPLACE "^- " "" line "${line}")
    string(REPLACE ";" "<semicolon>" line "${line}")
    string(STRIP "${line}" line)
    if(NOT "${line}" STREQUAL "")
      string(APPEND text " ${line}")
    endif()
  endif()
endforeach()
if(NOT "${text}" STREQUAL "")
  list(APPEND texts "${text}")
endif()
if("${texts}" STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md has no section for ${VERSION}")
endif()
set(items)
foreach(text IN LISTS texts)
  string(REGEX MATCHALL "[^ ]+" words "${text}")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 79 AND NOT "${line}" STREQUAL "  *")
      string(APPEND items "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  string(APPEND items "${line}\n")
endforeach()
string(REPLACE "<semicolon>" ";" items "${items}")
# The date of the build, or SOURCE_DATE_EPOCH's for a reproducible one.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${OUTPUT_DIRECTORY}/changelog
"quentrax (${VERSION}) unstable; urgency=medium

${items}
 -- ${MAINTAINER}  ${date}
")
